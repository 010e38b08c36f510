/*
 * Turns a request's runs over a served image into reply records, either all at once or a piece at
 * a time. plan walks the runs first to total the reply size and fill the sent list, and append
 * walks them again to make the bytes. Both decide whether a record carries data from the bytes
 * counted before it, so the bytes made match the declared size.
 */
#include "testserver/ReplyRecords.h"

#include "testenc/PlaneRecords.h"

#include <thread>
#include <utility>

namespace Parvix::testserver {

namespace {

constexpr std::uint8_t kHeaderFollows = 0x80;
constexpr std::uint8_t kDataFollows = 0x40;
constexpr std::uint8_t kRaw = 0x02;

// The length varint goes out even when the data is held back, so a header-only record still tells
// the data's size; the key index is written only for a width of 1, 2 or 4.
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

// Must count exactly the bytes appendRecord writes, because plan declares their sum as the payload
// size; with a 2-byte key index and 100 data bytes that is 1 + the varint + 2 + 2 + 100.
std::uint64_t recordSize(const testenc::Record& record, std::uint8_t keyIndexWidth, bool withData) {
    const bool keyIndex = keyIndexWidth == 1 || keyIndexWidth == 2 || keyIndexWidth == 4;
    return 1 + testenc::varint(record.data.size(), 0, 0).size() + 2 +
           (keyIndex ? keyIndexWidth : 0) + (withData ? record.data.size() : 0);
}

} // namespace

std::optional<Bytes> replyRecords(const ServedImage& image, const RequestRuns& runs,
                                  RecordContent content, std::vector<SentRecord>& sent,
                                  std::string& error, std::uint64_t cap) {
    const std::shared_ptr<ReplyRecordPieces> pieces = ReplyRecordPieces::plan(
        image, runs, content, sent, error, cap, std::chrono::milliseconds(0));
    if (!pieces)
        return std::nullopt;
    return pieces->all();
}

ReplyRecordPieces::ReplyRecordPieces(const ServedImage& image, RequestRuns runs,
                                     RecordContent content, std::uint64_t cap,
                                     std::chrono::milliseconds pause)
    : m_image(image), m_runs(std::move(runs)), m_withData(content == RecordContent::HeadersAndData),
      m_cap(cap), m_pause(pause) {}

std::shared_ptr<ReplyRecordPieces> ReplyRecordPieces::plan(const ServedImage& image,
                                                           RequestRuns runs, RecordContent content,
                                                           std::vector<SentRecord>& sent,
                                                           std::string& error, std::uint64_t cap,
                                                           std::chrono::milliseconds pause) {
    const std::vector<std::uint64_t>* walk = image.walk(runs.kind);
    if (!walk) {
        error = "ordering kind";
        return nullptr;
    }
    auto pieces = std::make_shared<ReplyRecordPieces>(image, std::move(runs), content, cap, pause);
    const bool withData = pieces->m_withData;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    for (const Run& run : pieces->m_runs.runs) {
        // The count is compared against what is left of the walk rather than computing position +
        // count, so a huge count cannot wrap round.
        if (run.count > walk->size() - position) {
            error = "runs beyond the image's descriptors";
            return nullptr;
        }
        if (run.requested) {
            for (std::uint64_t i = position; i < position + run.count; ++i) {
                const std::uint64_t index = (*walk)[i];
                const std::optional<testenc::Record>& record = image.descriptors()[index];
                // The cap is tested on the bytes before this record, so the record that crosses it
                // still carries its data; with cap 1000 and 900 bytes so far, a record of 500 data
                // bytes goes whole and those after it go header-only.
                const bool data = withData && record && (cap == 0 || size < cap);
                size += record ? recordSize(*record, image.keyIndexWidth(), data) : 1;
                sent.push_back({image.id(), index, data, record.has_value(),
                                data ? record->data.size() : 0, withData});
            }
        }
        position += run.count;
    }
    pieces->m_size = size;
    return pieces;
}

bool ReplyRecordPieces::append(Bytes& out) {
    // The walk is not checked for null; this relies on plan having refused a kind without a walk.
    const std::vector<std::uint64_t>& walk = *m_image.walk(m_runs.kind);
    const std::size_t start = out.size();
    // A piece ends once it holds kPieceBytes or more, so it may overrun by the one record that
    // crossed the mark.
    while (m_run < m_runs.runs.size() && out.size() - start < kPieceBytes) {
        const Run& run = m_runs.runs[m_run];
        // Unrequested runs and finished ones move the walk on by their count, which keeps m_walked
        // at the walk position of the current run's first descriptor.
        if (!run.requested || m_position == run.count) {
            ++m_run;
            m_walked += run.count;
            m_position = 0;
            continue;
        }
        const std::uint64_t index = walk[m_walked + m_position];
        const std::optional<testenc::Record>& record = m_image.descriptors()[index];
        const bool data = m_withData && record && (m_cap == 0 || m_made < m_cap);
        const std::size_t before = out.size();
        if (record)
            appendRecord(out, *record, m_image.keyIndexWidth(), data);
        else
            out.push_back(0);
        m_made += out.size() - before;
        ++m_position;
    }
    if (out.size() == start)
        return false;
    if (m_pause.count() > 0)
        std::this_thread::sleep_for(m_pause);
    return true;
}

Bytes ReplyRecordPieces::all() {
    Bytes out;
    out.reserve(std::size_t(m_size));
    while (append(out)) {
    }
    return out;
}

} // namespace Parvix::testserver
