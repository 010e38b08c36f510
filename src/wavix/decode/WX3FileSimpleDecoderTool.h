#pragma once

#include "wavix/decode/WX3DecoderTool.h"

namespace Parvix {

class WX3FileSimplePlaneSource;

// The decoder tool of an image in a container file: every decode step holds the container's
// stream open through the container's counted open and close, so that other readers of the same
// container (a mosaic's images on other workers) keep it open for as long as they need it.
class WX3FileSimpleDecoderTool final : public WX3DecoderTool {
public:
    // The plane source (opened; not owned) must outlive the tool. 2004 when no store client can
    // be made for it; else the attachment's status.
    [[nodiscard]] int attach(WX3FileSimplePlaneSource& source);

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;

private:
    template <class Step>
    [[nodiscard]] int withStream(Step&& step);

    WX3FileSimplePlaneSource* m_source = nullptr;
};

} // namespace Parvix
