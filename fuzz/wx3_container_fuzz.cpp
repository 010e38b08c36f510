// Opens a WX3/WX4 container from hostile bytes, opens every image source, takes every embedded
// WX2 image, loads every packet and metadata item, copies the metadata and writes the database
// to memory: every step must answer a status, and nothing may hang, leak or read out of bounds.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"

#include <cstddef>
#include <cstdint>

using namespace Parvix;

namespace {

using fuzzing::require;

void walk(PXIOStreamInf& stream) {
    WX3FileSimpleContainer container(stream, false);
    if (container.open() != Status::Ok)
        return;
    for (const WX3ImageDesc& image : container.imageList()) {
        if (image.imageType == WX3ImageTypeWX2) {
            std::unique_ptr<PXIOStreamInf> sub;
            if (container.wx2SubStream(image.imageId, sub) == Status::Ok && sub->open() == 0) {
                std::uint8_t buffer[4096];
                while (sub->read(buffer, sizeof buffer) == sizeof buffer) {
                }
            }
            continue;
        }
        WX3FileSimpleImageSource source(container, image.imageId);
        if (source.open() == Status::Ok) {
            std::uint32_t w = 0;
            std::uint32_t h = 0;
            for (int level = 0; level <= source.levelCount(); ++level)
                (void)source.dimensionsAtLevel(level, w, h);
            require(source.width() >= 1 && source.height() >= 1);
        }
    }
    for (const WX3MetadataDesc& key : container.metadata().available()) {
        auto bytes = newMemoryStream();
        require(bytes != nullptr);
        (void)container.metadata().readMetadata(key, *bytes);
    }
    WX3List<DBObjectProxy*> proxies;
    require(container.findPackets(WX3PacketType(0xFF, WX3Any, WX3Any, WX3Any), proxies) == 0);
    require(proxies.size() == container.database().proxies().size());
    if (container.openStream() != Status::Ok)
        return;
    for (DBObjectProxy* proxy : proxies) {
        DBObject* object = nullptr;
        (void)proxy->object(object);
        // A lock read from hostile bytes must answer for any record without a provider.
        if (auto* security = dynamic_cast<WX3SecurityPacket*>(object);
            security && security->lock()) {
            for (std::uint8_t subband = 0; subband < 16; ++subband) {
                std::uint8_t bytes[8] = {};
                LockRecord record{bytes, subband};
                const int status = decryptPlaneRecord(security->lock(), {subband}, record);
                require(status == Status::Ok || status == Status::LockRecordLocked);
            }
        }
    }
    WX3PacketDB copy;
    if (container.metadata().queueAll(false) == Status::Ok)
        (void)container.metadata().runActions(&copy);
    auto out = newMemoryStream();
    auto copied = newMemoryStream();
    require(out && copied);
    (void)container.database().write(*out);
    (void)copy.write(*copied);
    (void)container.closeStream();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto stream = fuzzing::memoryStreamOf(data, size))
        walk(*stream);
    if (auto window = fuzzing::overlongWindowOf(data, size))
        walk(*window);
    return 0;
}
