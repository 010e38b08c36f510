#include "testserver/DeflatedPieces.h"

#include "testserver/ZlibPayloads.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Parvix::testserver {

namespace {

// Level 9, as zlibCompress deflates, so that a payload deflated whole is the same bytes.
constexpr int kDeflateLevel = 9;
// A stored block: its header bits padded to a byte, then LEN and its complement.
constexpr std::uint64_t kStoredBlockHead = 5;
constexpr std::uint64_t kAdlerBytes = 4;

std::uint64_t storedLength(std::uint64_t bytes) {
    const std::uint64_t blocks = std::max<std::uint64_t>(
        1, (bytes + DeflatedPieces::kStoredBlockBytes - 1) / DeflatedPieces::kStoredBlockBytes);
    return blocks * kStoredBlockHead + bytes + kAdlerBytes;
}

} // namespace

DeflatedPieces::DeflatedPieces(std::shared_ptr<PayloadPieces> source)
    : m_source(std::move(source)) {}

std::shared_ptr<DeflatedPieces> DeflatedPieces::make(std::shared_ptr<PayloadPieces> source,
                                                     std::chrono::milliseconds ahead) {
    auto pieces = std::make_shared<DeflatedPieces>(std::move(source));
    pieces->deflateAhead(ahead);
    return pieces;
}

void DeflatedPieces::deflateAhead(std::chrono::milliseconds ahead) {
    const auto deadline = std::chrono::steady_clock::now() + ahead;
    z_stream stream{};
    if (deflateInit(&stream, kDeflateLevel) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, deflateEnd);
    std::uint64_t fed = 0;
    Bytes piece;
    bool sourceLeft = true;
    while (std::chrono::steady_clock::now() < deadline && (sourceLeft = m_source->append(piece))) {
        stream.next_in = piece.data();
        stream.avail_in = uInt(piece.size());
        deflateInto(stream, Z_NO_FLUSH, m_deflated);
        fed += piece.size();
        piece.clear();
    }
    if (!sourceLeft) {
        if (deflateInto(stream, Z_FINISH, m_deflated) != Z_STREAM_END)
            throw std::runtime_error("deflate did not finish");
        m_finished = m_whole = true;
        m_size = m_deflated.size();
        return;
    }
    // A sync flush ends the deflated part on a byte, where the stored blocks can follow; the
    // stream's checksum goes on over the bytes they carry.
    deflateInto(stream, Z_SYNC_FLUSH, m_deflated);
    m_adler = stream.adler;
    if (fed > m_source->size())
        throw std::logic_error("the source made more than its size");
    m_storedLeft = m_source->size() - fed;
    m_size = m_deflated.size() + storedLength(m_storedLeft);
}

void DeflatedPieces::appendStoredBlock(Bytes& out, std::size_t count) {
    const bool last = count == m_storedLeft;
    out.push_back(last ? 1 : 0);
    out.push_back(std::uint8_t(count & 0xFF));
    out.push_back(std::uint8_t(count >> 8));
    out.push_back(std::uint8_t(~count & 0xFF));
    out.push_back(std::uint8_t((~count >> 8) & 0xFF));
    out.insert(out.end(), m_pending.begin(), m_pending.begin() + std::ptrdiff_t(count));
    // adler32 answers its initial value for no buffer, whatever the sum so far.
    if (count != 0)
        m_adler = adler32(m_adler, m_pending.data(), uInt(count));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(count));
    m_storedLeft -= count;
    if (last) {
        putBigEndian(out, m_adler, 4);
        m_finished = true;
    }
}

bool DeflatedPieces::append(Bytes& out) {
    const std::size_t start = out.size();
    if (!m_deflatedSent) {
        m_deflatedSent = true;
        out.insert(out.end(), m_deflated.begin(), m_deflated.end());
        m_deflated = Bytes();
        return out.size() != start;
    }
    while (!m_finished && out.size() == start) {
        const bool sourceLeft = m_source->append(m_pending);
        if (!sourceLeft && m_pending.size() != m_storedLeft)
            throw std::logic_error("the source made other than its size");
        // Every block but the last is full, as the declared length counts them.
        while (m_pending.size() >= kStoredBlockBytes && m_storedLeft > kStoredBlockBytes)
            appendStoredBlock(out, kStoredBlockBytes);
        if (m_pending.size() == m_storedLeft)
            appendStoredBlock(out, m_pending.size());
    }
    return out.size() != start;
}

} // namespace Parvix::testserver
