#pragma once

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/stage/PXIImageStage.h"

#include <cstdint>

namespace Parvix {

class PXIBandBuffer;
class PXIInterruptDelegate;
class PXIProgressCallback;

// Writes one scene of a stage strip by strip: reads the stage through its read protocol and
// hands each strip to the subclass. A plain object owned by its creator; it holds a reference to
// its stage. Call order: initialize, optionally setStripHeight, the delegates and the subclass's
// settings, then write, one scene at a time.
class PXIImageWriter {
public:
    PXIImageWriter() = default;
    PXIImageWriter(const PXIImageWriter&) = delete;
    PXIImageWriter& operator=(const PXIImageWriter&) = delete;
    virtual ~PXIImageWriter();

    // writeBegin, then the strips of the scene through writeStrip, then writeEnd. A failure
    // after writeBegin ends with writeEnd and abortWrite, which take away what was written.
    [[nodiscard]] virtual int write(const PXISceneRect& scene);
    [[nodiscard]] virtual int writeBegin(const PXISceneRect& scene) = 0;
    [[nodiscard]] virtual int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) = 0;
    [[nodiscard]] virtual int writeEnd() = 0;
    // Undoes a failed write.
    virtual int abortWrite() = 0;
    // The stage's strip height.
    virtual int defaultStripHeight() const;
    virtual std::int64_t sceneSizeKB(const PXISceneRect& scene) const;
    // An extension slot without a caller; every writer answers 0.
    virtual int reservedHook(void*, void*) { return Status::Ok; }

    // Retains the stage and takes its strip height; Status::NullPointer without a stage. Called
    // once.
    [[nodiscard]] int initialize(PXIImageStage* image);
    // Keeps the strip height and sets it on the stage, whose status is the answer
    // (Status::NullPointer before initialize).
    [[nodiscard]] int setStripHeight(int rows);
    // writeEnd, then abortWrite, then `status`: how a subclass gives up a write.
    [[nodiscard]] int failWrite(int status);
    // Asks the interrupt delegate, then tells the progress delegate the fraction of the scene
    // above the strip (without one: 1.0 when done, else 0.0). The first non-zero answer.
    [[nodiscard]] int reportStripProgress(const PXISceneRect& scene, const PXISceneRect* stripScene,
                                          bool done);

    // Not owned: the caller keeps a delegate alive while it is set.
    void setProgressDelegate(PXIProgressCallback* delegate) { m_progress = delegate; }
    void setInterruptDelegate(PXIInterruptDelegate* delegate) { m_interrupt = delegate; }
    PXIProgressCallback* progressDelegate() const { return m_progress; }
    PXIInterruptDelegate* interruptDelegate() const { return m_interrupt; }

    PXIImageStage* image() const { return m_image.get(); }
    int stripHeight() const { return m_stripHeight; }

protected:
    // True while failWrite runs writeEnd and abortWrite: writeEnd then only closes.
    bool isFailing() const { return m_failing; }

private:
    [[nodiscard]] int writeStrips(const PXISceneRect& scene);

    StageRef<PXIImageStage> m_image;
    int m_stripHeight = 0;
    PXIProgressCallback* m_progress = nullptr;
    PXIInterruptDelegate* m_interrupt = nullptr;
    bool m_failing = false;
};

} // namespace Parvix
