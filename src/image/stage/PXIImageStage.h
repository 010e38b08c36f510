#pragma once

#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImage.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIBandBuffer;
class PXIInterruptDelegate;
class PXIMaskSource;
class PXIProgressCallback;

// The read in progress of a stage, fixed at readBegin.
struct PXIStageReadState {
    PXISceneRect scene;
    int stripHeight = 16;
    int numStrips = 0;
};

// An image that can be read one scene at a time, strip by strip, into a scene buffer. The read
// protocol is fixed here (readBegin, readStrip per strip, readEnd, or read for a whole scene)
// over three hooks each stage implements. One read at a time per stage; readEnd always runs,
// also after a failed readStrip. Interrupts are polled after decodeBegin, after every strip and
// after decodeEnd; progress is 0.0 at the start, the fraction above each strip read, and 1.0
// at readEnd only.
class PXIImageStage : public PXIImage {
public:
    ~PXIImageStage() override;

    // Not owned: the caller keeps a delegate alive while it is set.
    virtual void setProgressDelegate(PXIProgressCallback* delegate) = 0;
    virtual PXIProgressCallback* progressDelegate() const = 0;
    virtual void setInterruptDelegate(PXIInterruptDelegate* delegate) = 0;
    virtual PXIInterruptDelegate* interruptDelegate() const = 0;

    [[nodiscard]] virtual int readBegin(const PXIPixel& requested, const PXISceneRect& scene);
    [[nodiscard]] virtual int readStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene);
    virtual int readEnd();

    virtual int stripHeight() const = 0;
    virtual int setStripHeight(int rows) = 0;
    virtual std::int64_t sceneSizeKB(const PXISceneRect& scene) const = 0;
    // The scene as this stage covers it; false when nothing of it is left.
    virtual bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const = 0;

    // Setters keep copies; Status::NoMemory when a copy cannot be made (the property is then
    // empty).
    [[nodiscard]] virtual int setBackgroundPixel(const PXIPixel* pixel) = 0;
    [[nodiscard]] virtual int setNoDataPixel(const PXIPixel* pixel) = 0;
    [[nodiscard]] virtual int setGeoCoordinates(const PXIGeoCoordinates& geo) = 0;
    [[nodiscard]] virtual int setDynamicRange(const PXIPixel& min, const PXIPixel& max) = 0;
    [[nodiscard]] virtual int setSampleBits(std::uint8_t bits) = 0;
    [[nodiscard]] virtual int setPixelLookupTable(const PXIPixelLookupTable* table) = 0;
    [[nodiscard]] virtual int setMetadata(const PXIMetadataDatabase* metadata) = 0;
    virtual PXIMaskSource* maskSource() const = 0;
    // Capability 1: scenes at magnifications that are not powers of two.
    virtual bool supportsCapability(int capability) const = 0;
    // A file beside the image that its reader looks for (its world file) and left out, as no
    // regular file stood there or the one there cannot be read as one: what stood there
    // (Status::FileIsFifo, say) or Status::WorldFileNotRead, else 0. The image opened without it.
    virtual int leftOutSideFile() const { return 0; }

    // The hooks behind the read protocol.
    [[nodiscard]] virtual int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) = 0;
    [[nodiscard]] virtual int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) = 0;
    virtual int decodeEnd() = 0;

    static constexpr int kCapabilityAnyMagnification = 1;
    // A few rows cost about as much as reading them, whichever rows they are: the stage keeps
    // its decoded blocks from read to read, or holds its rows where it reads them from. The
    // multi-resolution filter then reads only the rows its kernels reach, rather than whole
    // strips once each.
    static constexpr int kCapabilityRowsAtTheirCost = 2;

    // Status::SceneBeforeImage for a scene not finite everywhere; MagnificationNotReadable for
    // a magnification outside the range or not readable; SceneBeforeImage for a scene outside
    // the image; then the band selection's BandCountsDiffer or SampleTypesDiffer; else 0.
    [[nodiscard]] int checkReadRequest(const PXIPixel& requested, const PXISceneRect& scene) const;
    // The whole scene into the buffer's upper-left corner, with the buffer's pixel props as the
    // request; Status::BufferTooSmall when the buffer is smaller than the scene.
    [[nodiscard]] int read(const PXISceneRect& scene, PXIBandBuffer& buffer);
    // Fills the scene's part of the buffer with the background, else the no-data pixel, else the
    // buffer's own layout at its minimum.
    [[nodiscard]] int fillBackground(const PXISceneRect& scene, PXIBandBuffer& buffer) const;

    // Valid between readBegin and readEnd.
    int numStrips() const;
    void stripScene(PXISceneRect& strip, int k) const;
    // Polls the interrupt delegate, then tells the progress delegate the fraction of the scene
    // above the strip (without a strip: 1.0 when done, else 0.0).
    [[nodiscard]] int reportStripProgress(const PXISceneRect* strip, bool done);

    bool isReading() const { return m_readState != nullptr; }

private:
    std::unique_ptr<PXIStageReadState> m_readState;
};

} // namespace Parvix
