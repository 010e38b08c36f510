#pragma once

#include "support/stream/PXIODynamicMemStream.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;

// The request body of the streaming protocol: "prc" 0x01, the ordering kind of the descriptor
// walk, the byte count N of the runs (varint, no flag bits), then N bytes of runs. A run is a
// varint with one flag bit, set when its descriptors are requested.
inline constexpr std::uint8_t kRequestBodyMagic[4] = {'p', 'r', 'c', 0x01};

// Builds the runs of one request within a byte budget. Adjacent runs of one kind merge; once a
// run does not fit, it and everything after it become one skipped run, so the server sees the
// list cut after the last run that fitted.
class WX3RequestBodyWriter {
public:
    // maxRequestSize below 18 (-1: no setting) imposes no limit. The runs stream's set-up
    // failures are returned.
    [[nodiscard]] int init(std::uint8_t kind, std::int32_t maxRequestSize);
    [[nodiscard]] int addRun(std::uint64_t count, bool requested);
    // Writes the pending run without a budget check.
    [[nodiscard]] int finish();
    // True until a requested run has been written: such a request is not sent.
    bool isEmpty() const { return m_empty; }
    // 2002 on a short write of magic, kind or runs.
    [[nodiscard]] int writeTo(PXIOStreamInf& message);

    std::uint32_t runBytes() const { return m_written; }

private:
    [[nodiscard]] int flushPending(bool checkBudget, bool& written);

    std::unique_ptr<PXIODynamicMemStream> m_runs;
    std::uint8_t m_kind = 0;
    bool m_pendingRequested = false;
    std::uint64_t m_pendingCount = 0;
    bool m_empty = true;
    std::uint32_t m_budget = 0;
    std::uint32_t m_written = 0;
};

// The body of a request as the server reads it, for walking its runs.
class WX3RequestBody {
public:
    // Reads a body of at most `bodyLength` bytes: 2001 when short or when N claims more than the
    // body has left (before anything is copied), 2006 for another magic, 2012 when N is beyond
    // the payload cap or the runs cannot be held.
    [[nodiscard]] int read(PXIOStreamInf& message, std::uint64_t bodyLength);
    // The next run: 2001 past N, 2010 for a varint longer than 8 bytes.
    [[nodiscard]] int readRun(std::uint64_t& count, bool& requested);
    [[nodiscard]] int rewind();
    bool atEnd();

    std::uint8_t kind() const { return m_kind; }
    std::uint64_t runBytes() const { return m_length; }

private:
    std::unique_ptr<PXIODynamicMemStream> m_runs;
    std::uint8_t m_kind = 0;
    std::uint64_t m_length = 0;
};

} // namespace Parvix
