/*
 * Writes and reads local copies of a streamed image as a WX3 container file. `saveLocalCopy` fills
 * a packet database in this order: the container's version record, a header packet from the image
 * record, the container's metadata, a clone of the security packet, and a planeset whose body an
 * optimizer driver makes while the database writes, reading records through the client.
 * `loadLocalCopy` opens the copy as a container and checks that its image matches the streamed
 * one. It then indexes the copy's planeset into a file store and hands the store to the client
 * plane store with the copy's ordering and whether it is complete.
 */
#include "wavix/wx3/WX3LocalCopy.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3Container.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FilePlaneStoreClient.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3HeaderPacket.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MetadataSupport.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketDB.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/opt/WX3OptAlg.h"
#include "wavix/wx3/opt/WX3OptVisitor.h"
#include "wavix/wx3/opt/WX3OptimizerSettings.h"
#include "wavix/wx3/opt/WX3OptimizerWriterDriver.h"

#include <memory>

namespace Parvix {

// Only the number of subbands is compared, not the subband tables, since both sides derive those
// tables from the fields compared here.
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

int saveLocalCopy(WX3Container& container, const WX3ImageInfo& info,
                  const WX3SecurityPacket* security, WX3PlaneStoreClient& client, bool complete,
                  PXIOStreamInf& out) {
    WX3PacketDB db;
    // The copy carries the streamed container's version record.
    db.setVersionRecord(container.versionRecord());
    // Without a target size the optimizer hands over every record whose data is held.
    std::unique_ptr<WX3OptimizerSettings> settings;
    std::unique_ptr<WX3HeaderPacket> header;
    if (statusOfVoid([&] {
            settings = std::make_unique<WX3OptimizerSettings>(info);
            header = std::make_unique<WX3HeaderPacket>(WX3HeaderPacket::headerPacketTypeFor(info));
            header->setImageInfo(std::make_unique<WX3ImageInfo>(info));
        }) != Status::Ok)
        return Status::WX3NoMemory;
    // Called after the image record is set, since the flags follow from it.
    header->updateFlags();
    // Records are written as stored: a locked image's copy stays enciphered under its own
    // security packet.
    std::unique_ptr<WX3FilePlaneWriter> writer = createFilePlaneWriter(
        kOrderingPipe, kLayoutDataFirst, out, nullptr, info.distortion != 0, info.keyIndexWidth);
    if (writer == nullptr)
        return Status::WX3NoMemory;
    // The algorithm and the visitor made from it write through `writer`, which must outlive
    // `db.write`; the driver later takes ownership of both.
    std::unique_ptr<WX3OptAlg> algorithm = settings->createROIAlgorithm(*writer);
    if (algorithm == nullptr)
        return Status::WX3NoMemory;
    std::unique_ptr<WX3OptVisitor> visitor = algorithm->makeVisitor(kOrderingPipe, client, nullptr);
    // `addObject` returns null on failure; the header now belongs to the database.
    if (visitor == nullptr || db.addObject(std::move(header)) == nullptr)
        return Status::WX3NoMemory;

    // The container's metadata list is loaded, every item is queued, and the queued actions run
    // against the database, which adds the metadata to the copy.
    WX3MetadataSupport metadata(container);
    if (const int status = metadata.loadList())
        return status;
    if (const int status = metadata.queueAll(false))
        return status;
    if (const int status = metadata.runActions(&db))
        return status;
    // The caller keeps its packet: the copy gets a clone.
    if (security != nullptr) {
        std::unique_ptr<DBObject> copy;
        if (statusOfVoid([&] { copy = security->clone(); }) != Status::Ok || copy == nullptr ||
            db.addObject(std::move(copy)) == nullptr)
            return Status::WX3NoMemory;
    }
    // Minor version 1: the records' lengths take the 64-bit varint form.
    std::unique_ptr<DBObjectType> type;
    std::unique_ptr<DBIndirectStreamDelegate> driver;
    if (statusOfVoid([&] {
            // The first key is the complete-copy key only for a complete copy and 0 otherwise;
            // `loadLocalCopy` reads it back to choose how to treat planes the copy lacks.
            type = std::make_unique<WX3PacketType>(
                WX3PacketPlaneset, complete ? kWX3CompleteCopyKey : 0, 0, info.imageId, 0, 1);
            driver = std::make_unique<WX3OptimizerWriterDriver>(*writer, std::move(visitor),
                                                                std::move(algorithm));
        }) != Status::Ok)
        return Status::WX3NoMemory;
    // An indirect object: its body is made by the driver only when the database writes, so no
    // record is read from the client before `db.write`.
    if (db.addIndirectObject(std::move(type), std::move(driver)) == nullptr)
        return Status::WX3NoMemory;
    return db.write(out);
}

int loadLocalCopy(WX3ClientPlaneStore& store, PXIOStreamInf& copy) {
    const std::uint32_t imageId = store.imageInfo().imageId;
    WX3FileSimpleContainer container(copy, false);
    if (const int status = container.open())
        return status;
    WX3FileSimpleImageSource source(container, imageId);
    // The file image source opens and closes the copy's stream itself.
    if (const int status = source.open())
        return status;
    const WX3ImageInfo& info = source.imageInfo();
    if (!isSameStreamedImage(info, store.imageInfo()))
        return Status::WX3LocalCopyMismatch;
    WX3Packet* packet = nullptr;
    // Any failure to find the planeset becomes WX3BadState, and the finder's own status is
    // dropped.
    if (container.findPacket(WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, imageId), packet) !=
        Status::Ok)
        return Status::WX3BadState;
    const auto* planeset = dynamic_cast<const WX3PlanesetPacket*>(packet);
    if (planeset == nullptr)
        return Status::WX3BadState;
    const WX3FilePlaneReaderOptions options{info.distortion != 0, info.keyIndexWidth, false, false};
    WX3FilePlaneStore records(info, kWX3MemoryModelFull);
    // Two readers on the same borrowed stream: the first is used only while the store builds its
    // index, and the second goes to the client for the later reads.
    auto index = createFilePlaneReader(info, *planeset, WX3ReaderStream::borrow(copy), options);
    auto reader = createFilePlaneReader(info, *planeset, WX3ReaderStream::borrow(copy), options);
    if (!index || !reader)
        return Status::WX3NoMemory;
    // The index must exist before the client reads through the store.
    if (const int status = records.open(*index))
        return status;
    WX3FilePlaneStoreClient client(records, std::move(reader), nullptr);
    // A copy with any other first key leaves the planes it lacks to be downloaded.
    const bool complete = planeset->packetType().keyA() == kWX3CompleteCopyKey;
    return store.loadLocalCopy(client, planeset->orderingKind(), complete);
}

} // namespace Parvix
