#include "wavix/wx3/WX3PlaneRecordIO.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3ReadChannel.h"
#include "wavix/wx3/WX3Varint.h"

#include <algorithm>
#include <memory>

namespace Parvix {

namespace {

// Width 3 never comes from a writer: both readers refuse it alike rather than guess its byte
// order.
bool isKeyWidth(std::uint8_t width) {
    return width == 0 || width == 1 || width == 2 || width == 4;
}

// Owned data of length bytes; length 0 gives none.
int readData(WX3RecordInput& input, std::uint64_t length, std::unique_ptr<std::uint8_t[]>& data) {
    if (length > input.left() || length > 0xFFFFFFFFu)
        return Status::WX3ShortRead;
    if (length == 0)
        return Status::Ok;
    const int status = statusOfVoid(
        [&] { data = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(length)); },
        Status::WX3NoMemory);
    if (status != Status::Ok)
        return status;
    return input.read(data.get(), length) ? Status::Ok : input.failure();
}

// A header parsed out of the channel's buffer after one refill. A varint cut off by the end of
// the packet is a short read like any other; cut off by the stream's end, the channel is spent.
// The refill asks for no byte past the input's end: a span read whole holds its last header.
int readBufferedVarint(WX3RecordInput& input, WX3ReadChannel& channel, bool wideVarints,
                       WX3VarintRead& read) {
    const std::uint64_t need = std::min<std::uint64_t>(WX3ReadChannel::kHeaderBytes, input.left());
    if (const int status = channel.fill(std::size_t(need)))
        return status;
    std::span<const std::uint8_t> bytes = channel.buffered();
    const bool packetEnds = bytes.size() >= input.left();
    if (packetEnds)
        bytes = bytes.first(std::size_t(input.left()));
    int status =
        wideVarints ? readVarintFromBuffer(bytes, 2, read) : readVarint32FromBuffer(bytes, 2, read);
    if (status == Status::WX3ChannelExhausted && packetEnds)
        status = Status::WX3ShortRead;
    if (status == Status::Ok)
        input.consumeBuffered(read.count);
    return status;
}

} // namespace

int readRecordHeader(WX3RecordInput& input, bool wideVarints, WX3RecordHeader& header) {
    WX3VarintRead read;
    int status = Status::Ok;
    if (WX3ReadChannel* channel = input.channel())
        status = readBufferedVarint(input, *channel, wideVarints, read);
    else
        status = wideVarints ? readVarint(input, 2, read) : readVarint32(input, 2, read);
    if (status != Status::Ok)
        return status;
    header.isRecord = (read.first & 0x80) != 0;
    header.raw = (read.first & 0x40) != 0;
    header.value = read.value;
    header.headerBytes = read.count;
    if (!header.isRecord && header.value == 0)
        return Status::WX3ShortRead;
    return Status::Ok;
}

int readRecordBody(WX3RecordInput& input, const WX3RecordHeader& header, bool distortion,
                   std::uint8_t keyIndexWidth, WX3PlaneRecord& record) {
    if (!isKeyWidth(keyIndexWidth))
        return Status::WX3KeyWidthUnsupported;
    std::uint64_t distortionValue = 0;
    if (distortion && !input.readNumber(2, distortionValue))
        return input.failure();
    std::uint64_t key = 0;
    if (!input.readNumber(keyIndexWidth, key))
        return input.failure();
    std::unique_ptr<std::uint8_t[]> data;
    const int status = readData(input, header.value, data);
    if (status != Status::Ok)
        return status;
    record.keyIndex = std::uint32_t(key);
    record.set(std::move(data), std::uint32_t(header.value), std::uint16_t(distortionValue),
               header.raw);
    return Status::Ok;
}

int readReplyRecord(WX3RecordInput& input, std::uint8_t keyIndexWidth, WX3PlaneRecord& record,
                    bool& hasHeader, bool& hasData) {
    if (keyIndexWidth == 3)
        return Status::WX3KeyWidthUnsupported;
    std::uint8_t f = 0;
    if (!input.readByte(f))
        return Status::WX3ShortRead;
    hasHeader = (f & WX3PlaneRecord::kHeaderKnown) != 0;
    hasData = (f & WX3PlaneRecord::kPresent) != 0;
    // The record changes only once the whole reply record has been read: a reply cut short
    // must not leave a record that claims data it does not hold.
    const std::uint8_t flags = std::uint8_t(
        record.flags |
        (f & (WX3PlaneRecord::kHeaderKnown | WX3PlaneRecord::kPresent | WX3PlaneRecord::kRaw)));
    if ((flags & (WX3PlaneRecord::kHeaderKnown | WX3PlaneRecord::kPresent)) == 0) {
        record.flags = flags;
        return Status::Ok;
    }
    std::uint32_t length = record.length;
    std::uint16_t distortionValue = record.distortionValue;
    if (hasHeader) {
        WX3VarintRead read;
        const int status = readVarint(input, 0, read);
        if (status != Status::Ok)
            return status;
        std::uint64_t distortion = 0;
        if (read.value > 0xFFFFFFFFu || !input.readNumber(2, distortion))
            return Status::WX3ShortRead;
        length = std::uint32_t(read.value);
        distortionValue = std::uint16_t(distortion);
    }
    const std::uint32_t keyBytes =
        (keyIndexWidth == 4 || keyIndexWidth == 2 || keyIndexWidth == 1) ? keyIndexWidth : 0;
    std::uint64_t key = 0;
    if (!input.readNumber(keyBytes, key))
        return Status::WX3ShortRead;
    std::unique_ptr<std::uint8_t[]> data;
    if (hasData) {
        const int status = readData(input, length, data);
        if (status != Status::Ok)
            return status;
    }
    record.flags = flags;
    record.length = length;
    record.distortionValue = distortionValue;
    if (keyBytes != 0)
        record.keyIndex = std::uint32_t(key);
    if (hasData) {
        record.setData(std::move(data));
        record.flags = std::uint8_t(record.flags | WX3PlaneRecord::kOwns);
    }
    return Status::Ok;
}

} // namespace Parvix
