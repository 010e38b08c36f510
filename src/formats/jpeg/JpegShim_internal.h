#pragma once

// The only code that calls libjpeg. libjpeg reports an error by calling error_exit, which must not
// return; we leave through longjmp, and the jump lands in a frame of this shim whose objects are
// all trivial, so no destructor is skipped. Everything above the shim sees a status.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// After jpeglib.h, which it needs.
#include <jerror.h>

namespace Parvix::jpegshim {

// Reads up to `capacity` bytes at `position` of the input into `buffer`; false when the input
// cannot be opened or positioned. Must not throw: it runs inside libjpeg's frames.
using ReadAt = bool (*)(void* user, std::int64_t position, std::uint8_t* buffer,
                        std::uint32_t capacity, std::uint32_t& got) noexcept;

inline constexpr std::uint32_t kInputBufferBytes = 65536;

struct ErrorRecord {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Lives in the decompressor's permanent pool, so it ends with the decompressor.
struct SourceRecord {
    jpeg_source_mgr manager;
    ReadAt read;
    void* user;
    JOCTET buffer[kInputBufferBytes];
    boolean startOfFile;
    // The input position of the byte after the buffer; 64-bit so inputs past 2 GiB keep going.
    std::int64_t position;
};

// Trivial, so it can sit behind a std::unique_ptr and be zeroed before use.
struct Decoder {
    jpeg_decompress_struct info;
    ErrorRecord error;
    bool created;
};

// Creates the decompressor over the input, reads the header and starts decompression. 0, or
// Status::JpegDecodeFailed with the decompressor destroyed.
[[nodiscard]] int open(Decoder& decoder, ReadAt read, void* user);
// Decodes again from the first row (libjpeg cannot go back).
[[nodiscard]] int restart(Decoder& decoder);
// Up to `count` rows into `rows`; `got` the number decoded. An input that cannot be read is a
// failure, never a suspension the caller would loop on. On failure the decompressor is destroyed.
[[nodiscard]] int readRows(Decoder& decoder, JSAMPARRAY rows, JDIMENSION count, JDIMENSION& got);
// Whether the frame carries an Adobe marker (which stores CMYK inverted).
bool hasAdobeMarker(const Decoder& decoder);
void destroy(Decoder& decoder);

} // namespace Parvix::jpegshim
