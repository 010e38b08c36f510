#pragma once

#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <memory>

namespace Parvix {

// Presents the pixels of the stage before it in another colour model (the pairs of
// PXColorConverters), keeping the sample type and passing the bands beyond the model through.
// A read asks the stage before it only for the bands it needs: bands beyond the colour bands
// (the model plus a marked alpha band) go straight into the caller's planes, and only a request
// that touches a colour band reads and converts the colour bands.
class PXIColorTransformer
    : public PXIOverridePixelProps<PXIOverrideBackgroundPixel<PXIImageFilter>> {
public:
    // Uninitialised, reference count 1; empty when memory runs out.
    static StageRef<PXIColorTransformer> create();

    // Equal base schemes or a converter pair; one shared sample type of UInt8, UInt16 or Float32;
    // the same number of bands beyond the model (a marked alpha band counts as one).
    static bool supportsConversion(const PXIPixel& source, const PXIPixel& target);

    // Status::ColorNoConverter unless the conversion from the upstream's pixel props to `target`
    // is supported. Derives this stage's pixel props, background and no-data pixels and dynamic
    // range; a failure leaves the upstream attached.
    [[nodiscard]] int initialize(PXIImageStage* upstream, const PXIPixel& target);

    PXModificationFlags modifications(const PXISceneRect& scene) const override;

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

    [[nodiscard]] static int convertBuffer(PXIBandBuffer& target, const PXIBandBuffer& source);
    [[nodiscard]] static int convertPixel(PXIPixel& target, const PXIPixel& source);

    bool isPassThrough() const { return m_passThrough; }

private:
    PXIColorTransformer() = default;

    int initializeConverting(const PXIImageStage& upstream, const PXIPixel& target);
    int stripWithColour(PXIBandBuffer& strip, const PXISceneRect& stripScene, bool colour);

    // This stage's bands and the upstream's bands that the read in progress needs.
    std::unique_ptr<PXIPixel> m_targetRequest;
    std::unique_ptr<PXIPixel> m_upstreamRequest;
    bool m_passThrough = false;
};

} // namespace Parvix
