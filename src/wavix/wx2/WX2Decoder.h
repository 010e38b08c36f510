#pragma once

#include "wavix/wx2/WX2HuffmanDecoder.h"
#include "wavix/wx2/WX2LeafDecoder.h"
#include "wavix/wx2/WX2PlanePool.h"
#include "wavix/wx2/WX2Subband.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIBandBuffer;
class PXIInterruptDelegate;
class WX2DBInfo;

// Decodes the scenes of one WX2 image strip by strip. Coefficients two strips share move to the
// next strip instead of being decoded again, and code blocks cut by a strip's edge continue
// where they stopped.
class WX2Decoder {
public:
    explicit WX2Decoder(WX2DBInfo& db);
    WX2Decoder(const WX2Decoder&) = delete;
    WX2Decoder& operator=(const WX2Decoder&) = delete;
    // Releases the database when a scene still holds it.
    ~WX2Decoder();

    // Starts a scene: an inclusive rectangle in stored-image coordinates at `level`, cut into
    // strips of `stripHeight` rows. `interrupt` (may be null) is the stage's delegate of this
    // read, asked until the scene ends. Takes a shared database's lock until endScene (or the
    // next setScene); a failure leaves it released. 8117 for a level below -20, an extent past
    // 2^31 - 1 or a strip height below 1, 8009 for a level beyond the image's.
    [[nodiscard]] int setScene(const WX2Rect& scene, int level, int stripHeight,
                               PXIInterruptDelegate* interrupt);
    // The next strip into the buffer's first rows. After a failure the strip is not counted as
    // done.
    [[nodiscard]] int decodeStrip(PXIBandBuffer& buffer);
    // Frees the scene's trees, resume states and pins and releases the database.
    [[nodiscard]] int endScene();

    int stripCount() const { return static_cast<int>(m_stripCount); }
    // The rows and columns strip i covers (empty past the last strip).
    WX2Rect stripRect(std::int64_t i) const;
    bool holdsLock() const { return m_holdsLock; }
    std::size_t resumeEntries() const { return m_resume.size(); }

private:
    void dropScene();
    [[nodiscard]] int releaseLock();
    [[nodiscard]] int computeStripGeometry();
    void decodeTrees();
    void decodeLeaves(WX2Subband& root);

    WX2DBInfo& m_db;
    PXIInterruptDelegate* m_interrupt = nullptr;
    // Whether this decoder holds the shared database's lock: only then may it release it.
    bool m_holdsLock = false;
    WX2Rect m_scene;
    int m_level = 0;
    std::int64_t m_stripHeight = 1;
    WX2Rect m_clipped{0, 0, -1, -1};
    std::int64_t m_stripCount = 0;
    std::int64_t m_nextStrip = 0;
    // Declared before the trees, whose planes it takes back when they go.
    WX2PlanePool m_planes;
    std::unique_ptr<WX2Subband> m_current;
    std::unique_ptr<WX2Subband> m_next;
    std::unique_ptr<WX2Subband> m_overlap;
    // Both hold pins in the database's cache (if it has one), released with the scene.
    WX2ResumeTable m_resume;
    WX2BlockPins m_blockPins;
};

} // namespace Parvix
