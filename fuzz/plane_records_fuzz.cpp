// Reads a planeset's record stream and then reply records from hostile bytes: the first bytes
// give the image and the stream's form, the rest is records. Every read must answer a status and
// never allocate for a length the input does not hold.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3Varint.h"

#include <cstddef>
#include <cstdint>

using namespace Parvix;

namespace {

using fuzzing::require;

constexpr std::size_t kLead = 8;

void readPlaneset(WX3RecordInput& input, const WX3ImageInfo& info, std::uint8_t form) {
    const bool wide = (form & 0x01) != 0;
    const bool distortion = (form & 0x02) != 0;
    const std::uint8_t keyWidth = std::uint8_t((form >> 2) % 5);
    const std::uint8_t kind = (form & 0x20) != 0 ? kOrderingPipe : kOrderingSubband;
    WX3PlaneDescIter descs;
    if (!descs.init(info, kind))
        return;
    descs.start();
    while (!descs.isDone() && input.left() > 0) {
        WX3RecordHeader header;
        if (readRecordHeader(input, wide, header) != Status::Ok)
            return;
        if (!header.isRecord) {
            descs.advance(header.value);
            continue;
        }
        WX3PlaneRecord record;
        if (readRecordBody(input, header, distortion, keyWidth, record) != Status::Ok)
            return;
        require(!record.isPresent() || record.data() != nullptr);
        descs.next();
    }
}

void readReplies(WX3RecordInput& input, std::uint8_t keyWidth) {
    WX3ComponentData component;
    component.reset();
    for (int plane = 0; input.left() > 0; plane = (plane + 1) % 32) {
        bool hasHeader = false;
        bool hasData = false;
        if (component.readRecord(plane, input, keyWidth, hasHeader, hasData) != Status::Ok)
            return;
        require(component.dataMark() >= -1 && component.headerMark() >= -1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLead)
        return 0;
    WX3ImageInfo info;
    info.width = 1u + data[0] * 8u;
    info.height = 1u + data[1] * 8u;
    info.levelCount = data[2] % 6;
    info.subblockSize = std::uint16_t(1u + data[3] % 64);
    info.bandCount = std::uint16_t(1u + data[4] % 4);
    if (info.computeGeometry() != Status::Ok)
        return 0;
    const std::uint8_t form = data[5];
    const std::size_t split = kLead + (size - kLead) * data[6] / 256;
    // The same bytes straight from memory and through an over-long sub-stream, as a packet inside
    // a container is read.
    std::unique_ptr<PXIOStreamInf> streams[] = {fuzzing::memoryStreamOf(data, size),
                                                fuzzing::overlongWindowOf(data, size)};
    for (auto& stream : streams) {
        if (stream == nullptr)
            return 0;
        require(stream->seek(std::int64_t(kLead), PXSeekBegin) == Status::Ok);
        WX3RecordInput records(*stream, split - kLead);
        readPlaneset(records, info, form);
        require(stream->seek(std::int64_t(split), PXSeekBegin) == Status::Ok);
        WX3RecordInput replies(*stream, size - split);
        readReplies(replies, std::uint8_t(data[7] % 5));
    }
    return 0;
}
