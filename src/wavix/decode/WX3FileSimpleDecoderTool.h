#pragma once

#include "wavix/decode/WX3DecoderTool.h"

namespace Parvix {

class WX3FileSimplePlaneSource;

// The decoder tool of an image in a container file. It reads through its store client's own
// stream, which the first decode step opens and the tool keeps until it is destroyed: the
// container's stream is left to the container, and a read of many strips opens the file once.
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
};

} // namespace Parvix
