/*
 * Decodes an image held in a container file through a store client made by the file's plane
 * source. attach makes the client and hands it, with the source's image, to the base decoder tool.
 * Each decode step first asks that client to begin using its stream. A non-zero status from that
 * call is returned in place of the step. Otherwise the base class's step runs unchanged.
 */
#include "wavix/decode/WX3FileSimpleDecoderTool.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"

namespace Parvix {

int WX3FileSimpleDecoderTool::attach(WX3FileSimplePlaneSource& source) {
    std::unique_ptr<WX3PlaneStoreClient> client = source.createStoreClient();
    // A null client means the source could not make one; no attachment is tried, so the tool is
    // left without a store client.
    if (client == nullptr)
        return Status::WX3PositionFailed;
    return attachPlaneSource(source.imageSource(), std::move(client));
}

template <class Step>
int WX3FileSimpleDecoderTool::withStream(Step&& step) {
    // Without a store client the step runs at once; with one, a non-zero status from
    // beginStreamUse is returned and the base step never runs.
    if (storeClient() != nullptr)
        if (const int status = storeClient()->beginStreamUse())
            return status;
    return step();
}

int WX3FileSimpleDecoderTool::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    return withStream([&] { return WX3DecoderTool::decodeBegin(requested, scene); });
}

int WX3FileSimpleDecoderTool::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    return withStream([&] { return WX3DecoderTool::decodeStrip(strip, stripScene); });
}

} // namespace Parvix
