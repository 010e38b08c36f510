#pragma once

#include "testserver/PayloadPieces.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Parvix::testserver {

// A zlib stream of another payload, made while it is sent. Its length goes out before its first
// byte, yet only deflating tells it: what the source makes within `ahead` of the start is
// deflated then, and the rest follows in stored blocks, whose length the source's size tells.
// A source made within that time is deflated whole, byte for byte as zlibCompress deflates it;
// a slow one starts after about `ahead` all the same, however long its records take to make.
class DeflatedPieces : public PayloadPieces {
public:
    // Throws std::runtime_error when zlib fails.
    static std::shared_ptr<DeflatedPieces> make(std::shared_ptr<PayloadPieces> source,
                                                std::chrono::milliseconds ahead);

    std::uint64_t size() const override { return m_size; }
    bool append(Bytes& out) override;
    // Whether the source was deflated to its end before the first byte.
    bool deflatedWhole() const { return m_whole; }

    // Source bytes per stored block (at most 65535).
    static constexpr std::size_t kStoredBlockBytes = 16 * 1024;

    explicit DeflatedPieces(std::shared_ptr<PayloadPieces> source);

private:
    void deflateAhead(std::chrono::milliseconds ahead);
    void appendStoredBlock(Bytes& out, std::size_t count);

    std::shared_ptr<PayloadPieces> m_source;
    Bytes m_deflated; // the part deflated ahead, sent first
    bool m_deflatedSent = false;
    // Source bytes still to go in stored blocks, and those made but not yet in one.
    std::uint64_t m_storedLeft = 0;
    Bytes m_pending;
    uLong m_adler = 0;
    bool m_finished = false; // the zlib stream's end has been made
    bool m_whole = false;
    std::uint64_t m_size = 0;
};

} // namespace Parvix::testserver
