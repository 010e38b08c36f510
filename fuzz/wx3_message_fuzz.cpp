// Reads any bytes as a message stream of the image server, message by message, through a memory
// stream and through an over-long window. Every message answers a status; no length read from
// the input may size memory, and no payload may grow past the payload cap. The same bytes are
// then a schema reply that fills a streamed container, whose images open as far as their stores.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/net/WX3NetSimpleSources.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3PayloadCap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Parvix;

namespace {

using fuzzing::require;

void walkRuns(WX3RequestBody& body) {
    std::uint64_t total = 0;
    while (!body.atEnd()) {
        std::uint64_t count = 0;
        bool requested = false;
        if (body.readRun(count, requested) != Status::Ok)
            return;
        total += count;
    }
    (void)total;
}

void checkPayload(PXIOStreamInf* payload) {
    require(payload != nullptr);
    const std::int64_t size = streamSize(*payload);
    require(size >= 0 && std::uint64_t(size) <= kWX3PayloadCap);
    require(payload->tell() == 0);
}

void readStream(PXIOStreamInf& stream) {
    (void)isMessageStream(stream);
    require(stream.tell() == 0);
    WX3MessageReader reader(stream);
    if (reader.readStreamHead() != Status::Ok)
        return;
    while (reader.bytesLeft() > 0) {
        const WX3MessageHeader header = reader.header();
        require(header.bodyLength <= std::uint64_t(reader.bytesLeft()));
        std::unique_ptr<WX3Message> message = newWX3Message(header.type);
        if (!message) {
            if (reader.skipMessage() != Status::Ok)
                return;
        } else {
            if (reader.readMessage(*message) != Status::Ok)
                return;
            require(message->id() == header.id);
            if (auto* request = dynamic_cast<WX3RequestMessage*>(message.get()))
                walkRuns(request->body());
            else if (auto* payload = dynamic_cast<WX3PayloadMessage*>(message.get()))
                checkPayload(payload->payload());
            else if (auto* packet = dynamic_cast<WX3PacketReplyMessage*>(message.get()))
                checkPayload(packet->payload());
        }
        if (reader.readHeader() != Status::Ok)
            return;
    }
}

void openAsSchema(PXIOStreamInf& stream) {
    WX3NetSimpleContainer container(stream);
    if (container.open() != Status::Ok)
        return;
    for (const WX3ImageDesc& image : container.imageList()) {
        if (image.imageType == WX3ImageTypeWX2) {
            require(container.findForeignHeader(image.imageId) != nullptr);
            continue;
        }
        WX3NetSimpleImageSource source(container, image.imageId);
        if (source.open() != Status::Ok)
            continue;
        WX3NetSimplePlaneSource planes(source, 64, 7);
        if (planes.open() != Status::Ok)
            continue;
        require(planes.store() != nullptr);
        WX3Coverage coverage;
        if (planes.store()->coverage(IntRect{0, 0, 0, 0}, 0, coverage) == Status::Ok)
            require(coverage.presentCount <= coverage.headerCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto stream = fuzzing::memoryStreamOf(data, size))
        readStream(*stream);
    if (auto stream = fuzzing::overlongWindowOf(data, size))
        readStream(*stream);
    if (auto stream = fuzzing::memoryStreamOf(data, size))
        openAsSchema(*stream);
    return 0;
}
