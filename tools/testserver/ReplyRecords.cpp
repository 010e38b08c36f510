#include "testserver/ReplyRecords.h"

#include "testenc/PlaneRecords.h"

namespace Parvix::testserver {

namespace {

constexpr std::uint8_t kHeaderFollows = 0x80;
constexpr std::uint8_t kDataFollows = 0x40;
constexpr std::uint8_t kRaw = 0x02;

void appendRecord(Bytes& out, const testenc::Record& record, std::uint8_t keyIndexWidth,
                  bool withData) {
    out.push_back(
        std::uint8_t(kHeaderFollows | (withData ? kDataFollows : 0) | (record.raw ? kRaw : 0)));
    const Bytes length = testenc::varint(record.data.size(), 0, 0);
    out.insert(out.end(), length.begin(), length.end());
    putBigEndian(out, record.distortion, 2);
    if (keyIndexWidth == 1 || keyIndexWidth == 2 || keyIndexWidth == 4)
        putBigEndian(out, record.keyIndex, keyIndexWidth);
    if (withData)
        out.insert(out.end(), record.data.begin(), record.data.end());
}

} // namespace

std::optional<Bytes> replyRecords(const ServedImage& image, const RequestRuns& runs,
                                  RecordContent content, std::vector<SentRecord>& sent,
                                  std::string& error, std::uint64_t cap) {
    const std::vector<std::uint64_t>* walk = image.walk(runs.kind);
    if (!walk) {
        error = "ordering kind";
        return std::nullopt;
    }
    const bool withData = content == RecordContent::HeadersAndData;
    Bytes out;
    std::uint64_t position = 0;
    for (const Run& run : runs.runs) {
        if (run.count > walk->size() - position) {
            error = "runs beyond the image's descriptors";
            return std::nullopt;
        }
        if (run.requested) {
            for (std::uint64_t i = position; i < position + run.count; ++i) {
                const std::uint64_t index = (*walk)[i];
                const std::optional<testenc::Record>& record = image.descriptors()[index];
                const bool data = withData && record && (cap == 0 || out.size() < cap);
                if (record)
                    appendRecord(out, *record, image.keyIndexWidth(), data);
                else
                    out.push_back(0);
                sent.push_back({image.id(), index, data, record.has_value(),
                                data ? record->data.size() : 0, withData});
            }
        }
        position += run.count;
    }
    return out;
}

} // namespace Parvix::testserver
