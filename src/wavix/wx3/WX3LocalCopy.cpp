#include "wavix/wx3/WX3LocalCopy.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FilePlaneStoreClient.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"

namespace Parvix {

bool isSameStreamedImage(const WX3ImageInfo& a, const WX3ImageInfo& b) {
    return a.width == b.width && a.height == b.height && a.levelCount == b.levelCount &&
           a.bandCount == b.bandCount && a.planeCount == b.planeCount &&
           a.subblockSize == b.subblockSize && a.subbandCount() == b.subbandCount() &&
           a.sampleCode == b.sampleCode && a.dynamicRangeMin == b.dynamicRangeMin &&
           a.dynamicRangeMax == b.dynamicRangeMax && a.colorCode == b.colorCode && a.p1 == b.p1 &&
           a.p2 == b.p2 && a.p3 == b.p3 && a.p4 == b.p4 && a.p5 == b.p5 && a.wordW == b.wordW &&
           a.furtherWord == b.furtherWord && a.cropRect() == b.cropRect() &&
           a.levelShift() == b.levelShift() && a.isCropped() == b.isCropped() &&
           a.locked == b.locked && a.keyIndexWidth == b.keyIndexWidth &&
           a.distortion == b.distortion;
}

int loadLocalCopy(WX3ClientPlaneStore& store, PXIOStreamInf& copy) {
    const std::uint32_t imageId = store.imageInfo().imageId;
    WX3FileSimpleContainer container(copy, false);
    if (const int status = container.open())
        return status;
    WX3FileSimpleImageSource source(container, imageId);
    if (const int status = source.open())
        return status;
    const WX3ImageInfo& info = source.imageInfo();
    if (!isSameStreamedImage(info, store.imageInfo()))
        return Status::WX3LocalCopyMismatch;
    WX3Packet* packet = nullptr;
    if (container.findPacket(WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, imageId), packet) !=
        Status::Ok)
        return Status::WX3BadState;
    const auto* planeset = dynamic_cast<const WX3PlanesetPacket*>(packet);
    if (planeset == nullptr)
        return Status::WX3BadState;
    const WX3FilePlaneReaderOptions options{info.distortion != 0, info.keyIndexWidth, false, false};
    WX3FilePlaneStore records(info, kWX3MemoryModelFull);
    auto index = createFilePlaneReader(info, *planeset, WX3ReaderStream::borrow(copy), options);
    auto reader = createFilePlaneReader(info, *planeset, WX3ReaderStream::borrow(copy), options);
    if (!index || !reader)
        return Status::WX3NoMemory;
    if (const int status = records.open(*index))
        return status;
    WX3FilePlaneStoreClient client(records, std::move(reader), nullptr);
    return store.loadLocalCopy(client, planeset->orderingKind());
}

} // namespace Parvix
