#pragma once

// The only code that calls libjpeg's compressor. libjpeg reports an error by calling
// error_exit, which must not return; we leave through longjmp, and the jump lands in a frame of
// this shim whose objects are all trivial, so no destructor is skipped. Everything above the shim
// sees a status.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace Parvix::jpegwriteshim {

// Writes `count` bytes to the output; false when fewer went out. Must not throw: it runs inside
// libjpeg's frames.
using WriteBytes = bool (*)(void* user, const std::uint8_t* data, std::size_t count) noexcept;

inline constexpr std::size_t kOutputBufferBytes = 4096;

struct Destination {
    jpeg_destination_mgr manager;
    WriteBytes write;
    void* user;
    JOCTET buffer[kOutputBufferBytes];
};

// Trivial, so it can sit behind a std::unique_ptr and be zeroed before use.
struct Encoder {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf jump;
    Destination destination;
    char message[JMSG_LENGTH_MAX];
    bool created;
};

struct Settings {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    J_COLOR_SPACE colorSpace;
    // Used only when 1 to 100.
    int quality;
    int smoothing;
};

// Creates the compressor over the output and starts it. 0, or Status::WriterJpegFailed with
// libjpeg's message and the compressor destroyed.
[[nodiscard]] int start(Encoder& encoder, WriteBytes write, void* user, const Settings& settings);
// One row of interleaved samples. On failure the compressor is destroyed.
[[nodiscard]] int writeRow(Encoder& encoder, JSAMPROW row);
// Finishes and destroys the compressor; on failure it is destroyed all the same.
[[nodiscard]] int finish(Encoder& encoder);
// Destroys the compressor unless it is gone already.
void destroy(Encoder& encoder);

} // namespace Parvix::jpegwriteshim
