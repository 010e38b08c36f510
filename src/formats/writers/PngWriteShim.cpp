/*
 * Drives libpng's writer with its errors turned into statuses. onError copies libpng's message
 * into the encoder and longjmps to the setjmp armed by the current entry point, which destroys the
 * structures. Output goes through onWrite to the caller's WriteBytes, and a failed write is raised
 * as a libpng error.
 */
#include "formats/writers/PngWriteShim_internal.h"

#include "core/PXStatus.h"

#include <bit>
#include <cstring>

namespace Parvix::pngwriteshim {
namespace {

void onError(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<Encoder*>(png_get_error_ptr(png));
    // A fixed buffer: nothing is allocated on the way out of libpng.
    std::strncpy(encoder->message, message ? message : "libpng error", sizeof encoder->message - 1);
    encoder->message[sizeof encoder->message - 1] = '\0';
    // Jumps to the png_jmpbuf set by whichever of start, writeRow or finish is running.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
    // A short write becomes a libpng error, so it leaves through onError with the message "Write
    // Error".
    if (!encoder->write(encoder->user, data, count))
        png_error(png, "Write Error");
}

void onFlush(png_structp) {}

} // namespace

int start(Encoder& encoder, WriteBytes write, void* user, const Header& header) {
    encoder.write = write;
    encoder.user = user;
    encoder.message[0] = '\0';
    encoder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, onError, onWarning);
    if (!encoder.png)
        return Status::WriterPngNotCreated;
    encoder.info = png_create_info_struct(encoder.png);
    if (!encoder.info) {
        destroy(encoder);
        return Status::WriterPngNotCreated;
    }
    // Armed only once both structures exist. Each later entry point arms it again, since this
    // frame returns.
    if (setjmp(png_jmpbuf(encoder.png))) {
        destroy(encoder);
        return Status::WriterPngFailed;
    }
    png_set_write_fn(encoder.png, &encoder, onWrite, onFlush);
    png_set_IHDR(encoder.png, encoder.info, header.width, header.height, header.bitDepth,
                 header.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (header.hasBackground)
        png_set_bKGD(encoder.png, encoder.info, &header.background);
    png_write_info(encoder.png, encoder.info);
    // PNG stores 16-bit samples big-endian; ours are in host order.
    if (header.bitDepth == 16 && std::endian::native == std::endian::little)
        png_set_swap(encoder.png);
    return Status::Ok;
}

int writeRow(Encoder& encoder, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(encoder.png))) {
        destroy(encoder);
        return Status::WriterPngFailed;
    }
    png_write_row(encoder.png, row);
    return Status::Ok;
}

int finish(Encoder& encoder) {
    if (setjmp(png_jmpbuf(encoder.png))) {
        destroy(encoder);
        return Status::WriterPngFailed;
    }
    png_write_end(encoder.png, nullptr);
    destroy(encoder);
    return Status::Ok;
}

void destroy(Encoder& encoder) {
    if (encoder.png)
        png_destroy_write_struct(&encoder.png, encoder.info ? &encoder.info : nullptr);
    encoder.png = nullptr;
    encoder.info = nullptr;
}

} // namespace Parvix::pngwriteshim
