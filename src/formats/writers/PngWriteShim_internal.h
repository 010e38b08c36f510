#pragma once

// The only code that calls libpng's writer. libpng reports an error by calling the error
// callback, which must not return; we leave through longjmp, and the jump lands in a frame of
// this shim whose objects are all trivial, so no destructor is skipped. Everything above the shim
// sees a status.
#include <png.h>

#include <cstddef>
#include <cstdint>

namespace Parvix::pngwriteshim {

// Writes `count` bytes to the output; false when fewer went out. Must not throw: it runs inside
// libpng's frames.
using WriteBytes = bool (*)(void* user, const std::uint8_t* data, std::size_t count) noexcept;

// Trivial, so it can sit behind a std::unique_ptr and be zeroed before use.
struct Encoder {
    png_structp png;
    png_infop info;
    WriteBytes write;
    void* user;
    // libpng's last message, cut to fit.
    char message[256];
};

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    int bitDepth;
    int colorType;
    // bKGD, when set.
    bool hasBackground;
    png_color_16 background;
};

// Creates the structures over the output and writes the header. 0;
// Status::WriterPngNotCreated when the structures cannot be made; Status::WriterPngFailed with
// the message for a libpng error. The structures are destroyed on failure.
[[nodiscard]] int start(Encoder& encoder, WriteBytes write, void* user, const Header& header);
// One row of interleaved samples (16-bit ones in host order). Status::WriterPngFailed with the
// message, the structures destroyed.
[[nodiscard]] int writeRow(Encoder& encoder, const std::uint8_t* row);
// Writes the end of the file and destroys the structures, also on failure.
[[nodiscard]] int finish(Encoder& encoder);
void destroy(Encoder& encoder);

} // namespace Parvix::pngwriteshim
