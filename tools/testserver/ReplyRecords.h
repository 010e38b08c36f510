#pragma once

#include "testserver/PayloadPieces.h"
#include "testserver/RequestRuns.h"
#include "testserver/ServedImage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The reply records that answer a request's runs: for every requested descriptor one record, a
// flag byte (0x80 header, 0x40 data, 0x02 raw) and what it announces. A plane the image does not
// code is the flag byte 0 alone; records of a locked image go as stored (enciphered). A reply cap
// leaves the data of every coded plane after the one that reached it for a later request, as a
// server that bounds its replies does.
namespace Parvix::testserver {

struct SentRecord {
    std::uint32_t imageId = 0;
    // The descriptor's index in the encoded image's own sequence.
    std::uint64_t descriptor = 0;
    bool data = false; // false: the header alone, or the flag byte 0 of an uncoded plane
    bool coded = false;
    std::uint64_t dataBytes = 0; // of the record's data, when sent
    // The request asked for the data (a data request), whether or not the reply cap let it go.
    bool dataAsked = false;
};

enum class RecordContent {
    Headers,        // MSE replies: length, distortion and key index
    HeadersAndData, // data replies: the same and the data
};

// Records for `runs` over `image`, appended to `sent`; none with `error` set when the runs name
// an ordering kind the server does not walk or cover more descriptors than the image has. Once
// the records reach `cap` bytes (0: no cap), the rest go header-only.
std::optional<Bytes> replyRecords(const ServedImage& image, const RequestRuns& runs,
                                  RecordContent content, std::vector<SentRecord>& sent,
                                  std::string& error, std::uint64_t cap = 0);

// The records of replyRecords made a piece at a time, so that a reply can start before they are
// all made: their size and the sent list are known from the start.
class ReplyRecordPieces : public PayloadPieces {
public:
    // None, with `error` set, where replyRecords gives none. `pause` is the time each piece
    // takes to make (a server slowed down by load), 0 for none.
    static std::shared_ptr<ReplyRecordPieces> plan(const ServedImage& image, RequestRuns runs,
                                                   RecordContent content,
                                                   std::vector<SentRecord>& sent,
                                                   std::string& error, std::uint64_t cap,
                                                   std::chrono::milliseconds pause);

    std::uint64_t size() const override { return m_size; }
    // Appends the next records to `out`, at least kPieceBytes of them unless they end first;
    // false when none were left.
    bool append(Bytes& out) override;
    // All the records from the start, as replyRecords makes them.
    Bytes all();

    static constexpr std::size_t kPieceBytes = 16 * 1024;

    ReplyRecordPieces(const ServedImage& image, RequestRuns runs, RecordContent content,
                      std::uint64_t cap, std::chrono::milliseconds pause);

private:
    const ServedImage& m_image;
    RequestRuns m_runs;
    bool m_withData = false;
    std::uint64_t m_cap = 0;
    std::chrono::milliseconds m_pause{0};
    std::uint64_t m_size = 0;
    // Where the next piece starts: the run, the descriptors of the runs before it, the
    // descriptor within it, and the bytes made so far.
    std::size_t m_run = 0;
    std::uint64_t m_walked = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_made = 0;
};

} // namespace Parvix::testserver
