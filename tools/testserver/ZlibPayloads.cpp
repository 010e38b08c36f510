/*
 * Wraps zlib to compress, to inflate under a size limit, and to build streams of zeros. zlibBomb
 * hands each piece to deflateInto, which drains deflate's output in 64 KiB chunks. In zlibInflate
 * and zlibBomb, a unique_ptr calls inflateEnd or deflateEnd on every way out, whether that is a
 * return, a none or a throw.
 */
#include "testserver/ZlibPayloads.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Parvix::testserver {

Bytes zlibCompress(const Bytes& data) {
    // compressBound is zlib's worst case for this input, so one compress2 call fits. `size` then
    // shrinks to the bytes written.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::optional<Bytes> zlibInflate(const Bytes& stream, std::uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("inflateInit failed");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&z, inflateEnd);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    Bytes chunk(std::size_t(1) << 16);
    Bytes out;
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = chunk.data();
        z.avail_out = uInt(chunk.size());
        // A stream cut short ends with Z_BUF_ERROR, not Z_STREAM_END, so it answers none here.
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return std::nullopt;
        const std::size_t produced = chunk.size() - z.avail_out;
        // The check comes before the append, so output never passes `limit`. With limit 100, a
        // first chunk of 120 bytes answers none.
        if (out.size() + produced > limit)
            return std::nullopt;
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
    }
    // Input left over after Z_STREAM_END counts as trailing bytes and is refused.
    if (z.avail_in != 0)
        return std::nullopt;
    return out;
}

Bytes zlibBomb(std::uint64_t inflatedBytes) {
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, deflateEnd);
    const Bytes zeros(std::size_t(1) << 16, 0);
    Bytes out;
    std::uint64_t left = inflatedBytes;
    int result = Z_OK;
    // Pieces are at most 64 KiB, and the last one is sent with Z_FINISH. With inflatedBytes 0, the
    // first pass finishes an empty stream. Once left is 0, later passes repeat Z_FINISH with no
    // input until deflate reports the end.
    while (result != Z_STREAM_END) {
        const std::uint64_t piece = std::min<std::uint64_t>(left, zeros.size());
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = uInt(piece);
        left -= piece;
        result = deflateInto(stream, left == 0 ? Z_FINISH : Z_NO_FLUSH, out);
    }
    return out;
}

int deflateInto(z_stream& stream, int flush, Bytes& out) {
    Bytes chunk(std::size_t(1) << 16);
    int result = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = uInt(chunk.size());
        result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (stream.avail_out == 0);
    return result;
}

} // namespace Parvix::testserver
