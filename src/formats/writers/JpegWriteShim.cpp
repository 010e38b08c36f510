/*
 * Wraps libjpeg compression so that its errors come back as statuses. The error callback formats
 * libjpeg's message into the encoder and longjmps to the setjmp armed by the running entry point,
 * which destroys the compressor. Compressed bytes gather in the destination's fixed buffer and go
 * to the caller's write function each time it fills, and once more at the end. Calls go start,
 * then one writeRow per scanline, then finish.
 */
#include "formats/writers/JpegWriteShim_internal.h"

#include "core/PXStatus.h"

// After jpeglib.h, which it needs.
#include <jerror.h>

namespace Parvix::jpegwriteshim {
namespace {

Encoder& encoderOf(j_common_ptr info) {
    // info is the first member of the encoder.
    return *reinterpret_cast<Encoder*>(info);
}

// The jump lands in the setjmp of start, writeRow or finish, whichever is running.
[[noreturn]] void onErrorExit(j_common_ptr info) {
    Encoder& encoder = encoderOf(info);
    (*info->err->format_message)(info, encoder.message);
    std::longjmp(encoder.jump, 1);
}

void onOutputMessage(j_common_ptr) {}

// info->dest holds &destination.manager, which is Destination's first member, so the cast reaches
// the buffer and callback beside it.
Destination& destinationOf(j_compress_ptr info) {
    return *reinterpret_cast<Destination*>(info->dest);
}

void onInit(j_compress_ptr info) {
    Destination& destination = destinationOf(info);
    destination.manager.next_output_byte = destination.buffer;
    destination.manager.free_in_buffer = kOutputBufferBytes;
}

// Runs when the buffer is full, so all kOutputBufferBytes go out. A short write becomes a libjpeg
// error and leaves through onErrorExit.
boolean onEmpty(j_compress_ptr info) {
    Destination& destination = destinationOf(info);
    if (!destination.write(destination.user, destination.buffer, kOutputBufferBytes))
        ERREXIT(info, JERR_FILE_WRITE);
    destination.manager.next_output_byte = destination.buffer;
    destination.manager.free_in_buffer = kOutputBufferBytes;
    return TRUE;
}

// Writes the partial buffer: with 1000 bytes still free, 3096 go out. An empty buffer writes
// nothing.
void onTerm(j_compress_ptr info) {
    Destination& destination = destinationOf(info);
    const std::size_t used = kOutputBufferBytes - destination.manager.free_in_buffer;
    if (used > 0 && !destination.write(destination.user, destination.buffer, used))
        ERREXIT(info, JERR_FILE_WRITE);
}

} // namespace

int start(Encoder& encoder, WriteBytes write, void* user, const Settings& settings) {
    encoder.info.err = jpeg_std_error(&encoder.error);
    encoder.error.error_exit = onErrorExit;
    encoder.error.output_message = onOutputMessage;
    encoder.message[0] = '\0';
    // Armed before jpeg_create_compress so its errors land here too. destroy then skips the
    // library call, since created is still false in a zeroed encoder.
    if (setjmp(encoder.jump)) {
        destroy(encoder);
        return Status::WriterJpegFailed;
    }
    jpeg_create_compress(&encoder.info);
    encoder.created = true;
    encoder.destination.write = write;
    encoder.destination.user = user;
    encoder.destination.manager.init_destination = onInit;
    encoder.destination.manager.empty_output_buffer = onEmpty;
    encoder.destination.manager.term_destination = onTerm;
    encoder.info.dest = &encoder.destination.manager;
    encoder.info.image_width = settings.width;
    encoder.info.image_height = settings.height;
    encoder.info.input_components = settings.components;
    encoder.info.in_color_space = settings.colorSpace;
    jpeg_set_defaults(&encoder.info);
    if (settings.quality >= 1 && settings.quality <= 100)
        jpeg_set_quality(&encoder.info, settings.quality, TRUE);
    if (settings.smoothing >= 1 && settings.smoothing <= 100)
        encoder.info.smoothing_factor = settings.smoothing;
    jpeg_start_compress(&encoder.info, TRUE);
    return Status::Ok;
}

int writeRow(Encoder& encoder, JSAMPROW row) {
    // Re-armed on every call, because the jump buffer set in start belongs to a frame that has
    // returned.
    if (setjmp(encoder.jump)) {
        destroy(encoder);
        return Status::WriterJpegFailed;
    }
    jpeg_write_scanlines(&encoder.info, &row, 1);
    return Status::Ok;
}

int finish(Encoder& encoder) {
    if (setjmp(encoder.jump)) {
        destroy(encoder);
        return Status::WriterJpegFailed;
    }
    jpeg_finish_compress(&encoder.info);
    destroy(encoder);
    return Status::Ok;
}

void destroy(Encoder& encoder) {
    if (encoder.created)
        jpeg_destroy_compress(&encoder.info);
    encoder.created = false;
}

} // namespace Parvix::jpegwriteshim
