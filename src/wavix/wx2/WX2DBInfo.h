#pragma once

#include "support/lock/PXMutex.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"
#include "wavix/wx2/WX2SubbandInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class WX2TableCipher;

// The width and height of subband `number` of an image of `levels` levels.
std::array<std::uint64_t, 2> wx2SubbandSize(std::uint64_t width, std::uint64_t height, int levels,
                                            int number);

// What the decoder knows of one WX2 image: its geometry and valid region and, per subband, the
// block grid through which it reaches the code blocks.
class WX2DBInfo {
public:
    WX2DBInfo() = default;
    WX2DBInfo(const WX2DBInfo&) = delete;
    WX2DBInfo& operator=(const WX2DBInfo&) = delete;
    virtual ~WX2DBInfo() = default;

    [[nodiscard]] int lockIfShared() { return m_shared ? lock() : 0; }
    [[nodiscard]] int unlockIfShared() { return m_shared ? unlock() : 0; }
    [[nodiscard]] virtual int lock() { return m_mutex.lock(); }
    [[nodiscard]] virtual int unlock() { return m_mutex.unlock(); }
    // A database for another reader; a shared database may answer itself.
    virtual std::shared_ptr<WX2DBInfo> clone() = 0;
    [[nodiscard]] virtual int openStream() { return 0; }
    [[nodiscard]] virtual int closeStream() { return 0; }

    // Resets the valid region to the whole image, the level shift to 0 and the subbands to
    // 3L + 1 empty slots.
    void setGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                     std::uint32_t bands, std::array<std::uint8_t, 3> version);
    void setValidRegion(const WX2Rect& region, int levelShift);
    void setSubband(std::size_t number, std::unique_ptr<WX2SubbandInfo> info);
    void setDither(bool dither) { m_dither = dither; }
    void setShared(bool shared) { m_shared = shared; }

    // The valid region at presented level a (negative magnifies), limited to the stored image.
    // 8117 for a level below -20 or an extent beyond 2^31 - 1.
    [[nodiscard]] int regionAtLevel(int a, WX2Rect& region) const;
    [[nodiscard]] int regionSizeAtLevel(int a, std::int64_t& width, std::int64_t& height) const;
    // A scene rectangle at level a, relative to the valid region, in stored-image coordinates at
    // the decode level a + level shift. 8117 when it does not lie inside the valid region.
    [[nodiscard]] int sceneToDatabase(const WX2Rect& scene, int a, WX2Rect& rect,
                                      int& decodeLevel) const;

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }
    int levels() const { return m_levels; }
    int bands() const { return m_bands; }
    const std::array<std::uint8_t, 3>& version() const { return m_version; }
    bool hasValidRegion() const { return m_hasValidRegion; }
    const WX2Rect& validRegion() const { return m_validRegion; }
    int levelShift() const { return m_levelShift; }
    bool dither() const { return m_dither; }
    bool shared() const { return m_shared; }
    // Null for an absent subband (or a number beyond 3L).
    WX2SubbandInfo* subband(std::size_t number) const {
        return number < m_subbands.size() ? m_subbands[number].get() : nullptr;
    }
    std::size_t subbandCount() const { return m_subbands.size(); }

private:
    bool m_hasValidRegion = false;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    int m_levels = 0;
    int m_bands = 0;
    std::array<std::uint8_t, 3> m_version{};
    WX2Rect m_validRegion;
    int m_levelShift = 0;
    std::vector<std::unique_ptr<WX2SubbandInfo>> m_subbands;
    bool m_dither = true;
    bool m_shared = false;
    // Held from a decoder's setScene to its endScene when the database is shared, so that the
    // readers sharing it decode one scene at a time. Taken before the stream is used.
    PXMutex m_mutex;
};

} // namespace Parvix
