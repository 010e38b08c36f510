#include "wavix/decode/WX3FileSimpleDecoderTool.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"

namespace Parvix {

int WX3FileSimpleDecoderTool::attach(WX3FileSimplePlaneSource& source) {
    std::unique_ptr<WX3PlaneStoreClient> client = source.createStoreClient();
    if (client == nullptr)
        return Status::WX3PositionFailed;
    m_source = &source;
    return attachPlaneSource(source.imageSource(), std::move(client));
}

template <class Step>
int WX3FileSimpleDecoderTool::withStream(Step&& step) {
    if (m_source == nullptr || storeClient() == nullptr)
        return step();
    WX3FileSimpleContainer& container = m_source->container();
    if (const int status = container.openStream())
        return status;
    if (const int status = storeClient()->beginStreamUse()) {
        // The container counts its users: an open without its close would keep the stream open
        // for good.
        (void)container.closeStream();
        return status;
    }
    const int decoded = step();
    int closed = container.closeStream();
    if (closed == Status::Ok)
        closed = storeClient()->endStreamUse();
    return decoded != Status::Ok ? decoded : closed;
}

int WX3FileSimpleDecoderTool::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    return withStream([&] { return WX3DecoderTool::decodeBegin(requested, scene); });
}

int WX3FileSimpleDecoderTool::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    return withStream([&] { return WX3DecoderTool::decodeStrip(strip, stripScene); });
}

} // namespace Parvix
