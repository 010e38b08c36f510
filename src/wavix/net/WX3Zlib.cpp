/*
 * Runs zlib compression and decompression between two streams through fixed 1024-byte buffers.
 * ZlibPump owns the z_stream and both buffers. In run, it refills input when zlib has used it up,
 * calls the step, and writes output when the buffer fills or the stream ends. deflateStreamRegion
 * and inflateStreamRegion initialise the z_stream, bind its matching end call to scope, and run
 * the pump with a one-line step.
 */
#include "wavix/net/WX3Zlib.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Parvix {

namespace {

constexpr std::uint32_t kPiece = 1024;

int errorOf(PXIOStreamInf& stream) {
    const int error = stream.lastError();
    // A short transfer always fails, even when the stream recorded no error.
    return error != Status::Ok ? error : Status::Failure;
}

// Pieces of input and a buffer of output around one zlib stream.
class ZlibPump {
public:
    ZlibPump(PXIOStreamInf& destination, PXIOStreamInf& source, std::uint64_t count,
             std::uint64_t cap, int beyondCap)
        : m_destination(destination), m_source(source), m_remaining(count), m_cap(cap),
          m_beyondCap(beyondCap) {
        m_zs.next_out = m_out.data();
        m_zs.avail_out = kPiece;
    }

    z_stream& zs() { return m_zs; }

    // Calls step (the stream, whether the last input piece has been read) until zlib reports the
    // stream end, and gives the bytes written.
    template <class Step>
    [[nodiscard]] int run(std::uint64_t& written, Step step) {
        for (;;) {
            if (const int status = feed())
                return status;
            const int result = step(m_zs, m_remaining == 0);
            // Z_BUF_ERROR only means no progress this call, so the loop goes on.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return Status::Failure;
            // Read before drain, because drain resets avail_out to the full buffer.
            const bool roomLeft = m_zs.avail_out != 0;
            if (const int status = drain(result == Z_STREAM_END))
                return status;
            if (result == Z_STREAM_END)
                break;
            // No input left and room to write, yet no end: the stream is cut short.
            if (m_remaining == 0 && m_zs.avail_in == 0 && roomLeft)
                return Status::Failure;
        }
        written = m_written;
        return Status::Ok;
    }

private:
    // Refills the input when zlib has used it up.
    [[nodiscard]] int feed() {
        if (m_zs.avail_in != 0 || m_remaining == 0)
            return Status::Ok;
        // Example: a count of 2500 is read as 1024, 1024 and 452 bytes.
        const auto piece = std::uint32_t(std::min<std::uint64_t>(kPiece, m_remaining));
        if (m_source.read(m_in.data(), piece) != piece)
            return errorOf(m_source);
        m_remaining -= piece;
        m_zs.next_in = m_in.data();
        m_zs.avail_in = piece;
        return Status::Ok;
    }

    // Writes the output buffer when it is full, or whatever it holds when `all`.
    [[nodiscard]] int drain(bool all) {
        const std::uint32_t held = kPiece - m_zs.avail_out;
        // Example: with 300 bytes held and the buffer not full, nothing is written until the
        // stream end.
        if (held == 0 || (!all && m_zs.avail_out != 0))
            return Status::Ok;
        // m_written never passes m_cap, so the subtraction cannot wrap. Output that would pass the
        // cap is not written at all.
        if (held > m_cap - m_written)
            return m_beyondCap;
        if (m_destination.write(m_out.data(), held) != held)
            return errorOf(m_destination);
        m_written += held;
        m_zs.next_out = m_out.data();
        m_zs.avail_out = kPiece;
        return Status::Ok;
    }

    PXIOStreamInf& m_destination;
    PXIOStreamInf& m_source;
    std::uint64_t m_remaining;
    std::uint64_t m_cap;
    int m_beyondCap;
    std::uint64_t m_written = 0;
    z_stream m_zs{};
    std::array<Bytef, kPiece> m_in{};
    std::array<Bytef, kPiece> m_out{};
};

} // namespace

int deflateStreamRegion(PXIOStreamInf& destination, std::uint64_t& compressedSize,
                        PXIOStreamInf& source, std::uint64_t count) {
    compressedSize = 0;
    if (count == 0)
        return Status::Ok;
    auto pump =
        std::make_unique<ZlibPump>(destination, source, count, UINT64_MAX, Status::WX3NoMemory);
    z_stream& zs = pump->zs();
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK)
        return Status::Failure;
    // Declared after the pump, so the end call runs before the pump is freed, on every return
    // after a successful init.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, deflateEnd);
    return pump->run(compressedSize, [](z_stream& z, bool last) {
        // Z_FINISH starts once the last piece is read, even while some of it is still unused.
        return deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    });
}

int inflateStreamRegion(PXIOStreamInf& destination, std::uint64_t& inflatedSize,
                        PXIOStreamInf& source, std::uint64_t count, std::uint64_t cap,
                        int beyondCap) {
    inflatedSize = 0;
    if (count == 0)
        return Status::Ok;
    auto pump = std::make_unique<ZlibPump>(destination, source, count, cap, beyondCap);
    z_stream& zs = pump->zs();
    if (inflateInit(&zs) != Z_OK)
        return Status::Failure;
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, inflateEnd);
    // inflate ignores the last-piece flag; the pump's cut-short check catches input that ends
    // early.
    return pump->run(inflatedSize, [](z_stream& z, bool) { return inflate(&z, Z_SYNC_FLUSH); });
}

} // namespace Parvix
