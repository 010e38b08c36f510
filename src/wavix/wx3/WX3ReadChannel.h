#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Parvix {

class PXIOStreamInf;

// A read-ahead buffer over a stream that other channels share. Each channel keeps its own logical
// position and refills with positional reads, so channels over one stream never disturb each
// other, and a refill costs one read of the source, not a seek and a read.
class WX3ReadChannel {
public:
    static constexpr std::size_t kCapacity = 4096;
    // The header channel while the index of a header area is built: its headers lie one after
    // another, and the walk reads every one of them.
    static constexpr std::size_t kIndexCapacity = 262144;
    // The first read of a sparse channel after a jump: a page. Storage reads whole pages, so a
    // body that ends inside the page its header starts on costs nothing more to read through, and
    // the headers of short records after it come in the same call; only bodies longer than that
    // are jumped over.
    static constexpr std::size_t kHeaderWindow = 4096;
    // What a refill makes room for before each item.
    static constexpr std::size_t kHeaderBytes = 10;
    // The most a load reads at once; a longer span is read on in refills.
    static constexpr std::size_t kLoadLimit = std::size_t(16) << 20;

    explicit WX3ReadChannel(PXIOStreamInf& stream) : m_stream(stream) {}
    WX3ReadChannel(const WX3ReadChannel&) = delete;
    WX3ReadChannel& operator=(const WX3ReadChannel&) = delete;

    // Drops the buffered bytes and keeps the position; the channel reads densely again.
    // Status::WX3NoMemory.
    [[nodiscard]] int resize(std::size_t capacity);
    // Reads sparsely from now on, for a walk over headers that lie between bodies: a refill after
    // a jump reads `firstRead` bytes (or what it needs, if more), and a refill that carries on
    // reads twice what the last one read, up to the capacity. A refill carries on where the
    // buffered bytes end, or after a seek past them by less than the last read: a body that
    // runs a little past the buffered bytes is passed over unread all the same, and the records
    // around it lie as close as the ones read. So a body longer than the last read is passed over
    // unread, while headers that sit close come in ever fewer reads, which never read more than
    // twice the bytes between them.
    void readSparsely(std::size_t firstRead) { m_firstRead = m_lastRead = firstRead; }
    // Inside the buffered bytes only the cursor moves.
    void seek(std::uint64_t position);
    std::uint64_t position() const { return m_start + m_cursor; }
    // Refills when fewer than need bytes are buffered, moving the unread ones to the front.
    // Afterwards fewer are buffered only at the stream's end. Status::WX3ShortRead when the
    // stream cannot be positioned.
    [[nodiscard]] int fill(std::size_t need);
    std::span<const std::uint8_t> buffered() const {
        return {m_buffer.data() + m_cursor, m_end - m_cursor};
    }
    void consume(std::size_t count) { m_cursor += count; }
    // Stands at position with the span [position, position + count) buffered, as far as the
    // stream holds it: read in one piece (up to kLoadLimit) unless it is buffered already, the
    // buffer growing to the span when it is smaller. Status::WX3NoMemory.
    [[nodiscard]] int load(std::uint64_t position, std::uint64_t count);
    // count bytes from the position on: Status::WX3ChannelExhausted when the stream ends first.
    [[nodiscard]] int read(std::uint8_t* out, std::uint64_t count);
    // Drops the buffered bytes and leaves the stream at the channel's position.
    [[nodiscard]] int release();

private:
    PXIOStreamInf& m_stream;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0; // stream position of m_buffer[0]
    std::size_t m_cursor = 0;
    std::size_t m_end = 0; // bytes buffered
    // Sparse reading: the size of a refill after a jump, and of the last refill; 0 when dense.
    std::size_t m_firstRead = 0;
    std::size_t m_lastRead = 0;
    // Sparse reading: the last seek past the buffered bytes was a short one.
    bool m_carriesOn = false;
};

} // namespace Parvix
