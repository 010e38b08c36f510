/*
 * Writes and reads the request body. The writer merges consecutive runs of one kind into a pending
 * run and encodes that run into an in-memory stream only when the kind changes or finish is
 * called, keeping the encoded bytes below a budget derived from maxRequestSize. writeTo emits the
 * magic, the kind and the byte count of the runs, then copies the runs. The reader copies a
 * received body's runs into its own memory stream and rewinds it, so readRun decodes them in order
 * until atEnd.
 */
#include "wavix/wx3/WX3RequestBody.h"

#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/wx3/WX3PayloadCap.h"
#include "wavix/wx3/WX3Varint.h"

#include <algorithm>
#include <cstring>

namespace Parvix {

namespace {

constexpr std::uint32_t kRunsInitialSize = 4096;
constexpr float kRunsGrowth = 1.6f;
// What a request message adds around its runs: stream head, message header and body head.
constexpr std::int64_t kRequestOverhead = 18;
constexpr std::uint8_t kRequestedFlag = 0x80;

int newRunsStream(std::unique_ptr<PXIODynamicMemStream>& runs) {
    runs = std::make_unique<PXIODynamicMemStream>();
    if (const int status = runs->setUp(kRunsInitialSize, kRunsGrowth))
        return status;
    return runs->open();
}

} // namespace

int WX3RequestBodyWriter::init(std::uint8_t kind, std::int32_t maxRequestSize) {
    if (const int status = newRunsStream(m_runs))
        return status;
    m_kind = kind;
    m_pendingRequested = false;
    m_pendingCount = 0;
    m_empty = true;
    m_written = 0;
    // Taken unsigned, so that a size below the overhead (-1 for no setting) is no limit.
    m_budget = std::uint32_t(std::int64_t(maxRequestSize) - kRequestOverhead);
    return Status::Ok;
}

int WX3RequestBodyWriter::flushPending(bool checkBudget, bool& written) {
    written = false;
    if (m_pendingRequested)
        m_empty = false;
    const WX3VarintBytes run =
        encodeVarint(m_pendingCount, m_pendingRequested ? kRequestedFlag : 0, 1);
    // An encoding of zero bytes means the count could not be encoded.
    if (run.count == 0)
        return Status::WX3ShortWrite;
    // The runs must stay strictly below the budget: with a budget of 982, 980 bytes written and a
    // two-byte run, 982 >= 982, so the run is held back and written stays false.
    if (checkBudget && std::uint64_t(m_written) + run.count >= m_budget)
        return Status::Ok;
    if (m_runs->write(run.bytes.data(), run.count) != run.count)
        return m_runs->lastError();
    m_written += run.count;
    written = true;
    return Status::Ok;
}

int WX3RequestBodyWriter::addRun(std::uint64_t count, bool requested) {
    if (count == 0)
        return Status::Ok;
    // Runs of the pending kind, or any run while nothing is pending, only grow the pending count:
    // (5, skipped) then (3, skipped) leave 8 skipped, and a following requested run flushes those
    // 8.
    if (requested == m_pendingRequested || m_pendingCount == 0) {
        if (requested != m_pendingRequested)
            m_pendingRequested = requested;
        m_pendingCount += count;
        return Status::Ok;
    }
    bool written = false;
    if (const int status = flushPending(true, written))
        return status;
    if (written) {
        m_pendingRequested = requested;
        m_pendingCount = count;
    } else {
        // Cut here: this run and all after it merge into one final skipped run.
        m_pendingRequested = false;
        m_pendingCount += count;
    }
    return Status::Ok;
}

int WX3RequestBodyWriter::finish() {
    if (m_pendingCount == 0)
        return Status::Ok;
    bool written = false;
    // The last run is written without the budget check, so it can take the runs to or past the
    // budget.
    if (const int status = flushPending(false, written))
        return status;
    m_pendingCount = 0;
    return Status::Ok;
}

int WX3RequestBodyWriter::writeTo(PXIOStreamInf& message) {
    // Every write appends, so the position is the byte count of the runs.
    const std::int64_t length = m_runs->tell();
    if (message.write(kRequestBodyMagic, 4) != 4 || message.write(&m_kind, 1) != 1)
        return Status::WX3ShortWrite;
    if (const int status = writeVarint(message, std::uint64_t(length), 0, 0))
        return status;
    if (m_runs->seek(0, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortWrite;
    const int copied = copyStreamBytes(message, *m_runs, length);
    const bool whole = m_runs->tell() == length;
    // The runs stream is put back at its end whether or not the copy succeeded, and the copy must
    // have consumed exactly length bytes.
    if (m_runs->seek(length, PXSeekBegin) != Status::Ok || copied != Status::Ok || !whole)
        return Status::WX3ShortWrite;
    return Status::Ok;
}

int WX3RequestBody::read(PXIOStreamInf& message, std::uint64_t bodyLength) {
    if (const int status = newRunsStream(m_runs))
        return status;
    m_length = 0;
    // The record input bounds every header read to bodyLength bytes.
    WX3RecordInput input(message, bodyLength);
    std::uint8_t magic[4];
    if (!input.read(magic, 4))
        return Status::WX3ShortRead;
    if (std::memcmp(magic, kRequestBodyMagic, 4) != 0)
        return Status::WX3Unsupported;
    if (!input.readByte(m_kind))
        return Status::WX3ShortRead;
    WX3VarintRead length;
    if (const int status = readVarint(input, 0, length))
        return status;
    if (length.value > input.left())
        return Status::WX3ShortRead;
    if (length.value > kWX3PayloadCap)
        return Status::WX3NoMemory;
    if (const int status = copyStreamBytes(*m_runs, message, std::int64_t(length.value)))
        return status;
    if (m_runs->tell() != std::int64_t(length.value))
        return Status::WX3ShortRead;
    m_length = length.value;
    // Leaves the stream at the start of the runs for the first readRun.
    return rewind();
}

int WX3RequestBody::readRun(std::uint64_t& count, bool& requested) {
    if (!m_runs)
        return Status::WX3ShortRead;
    const std::int64_t position = m_runs->tell();
    // The input is bounded by the runs left, so a varint cannot be read past N, and a negative
    // position bounds it to nothing.
    WX3RecordInput input(*m_runs, position < 0 ? 0 : m_length - std::uint64_t(position));
    WX3VarintRead run;
    if (const int status = readVarint(input, 1, run))
        return status;
    count = run.value;
    requested = (run.first & kRequestedFlag) != 0;
    return Status::Ok;
}

int WX3RequestBody::rewind() {
    return m_runs ? m_runs->seek(0, PXSeekBegin) : Status::Ok;
}

bool WX3RequestBody::atEnd() {
    return !m_runs || m_runs->tell() == std::int64_t(m_length);
}

} // namespace Parvix
