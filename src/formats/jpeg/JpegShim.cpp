/*
 * Wraps libjpeg decompression so callers see statuses. `open` zeroes the `Decoder` and installs an
 * error manager whose `error_exit` longjmps to the `setjmp` in `open`, `restart` or `readRows`. It
 * also installs a source manager whose buffer lives in libjpeg's permanent pool and pulls bytes
 * through the caller's `ReadAt` at an absolute 64-bit position. Every failure path returns through
 * `failed`, which destroys the decompressor and clears `created`. The caller uses `created` to
 * tell that a fresh `open` is needed. Since `jpeg_read_header` calls `init_source` again after an
 * abort, `restart` only has to abort, empty the buffer and read the header.
 */
#include "formats/jpeg/JpegShim_internal.h"

#include "core/PXStatus.h"

#include <cstring>

namespace Parvix::jpegshim {
namespace {

void errorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorRecord*>(info->err);
    (*info->err->format_message)(info, error->message);
    // Lands at the most recent `setjmp`, whose branch returns `failed`.
    std::longjmp(error->jump, 1);
}

// Warnings, such as the premature end of data below, are dropped.
void dropMessage(j_common_ptr) {}

SourceRecord* sourceOf(j_decompress_ptr info) {
    return reinterpret_cast<SourceRecord*>(info->src);
}

void initSource(j_decompress_ptr info) {
    SourceRecord* source = sourceOf(info);
    source->startOfFile = TRUE;
    source->position = 0;
}

// Only trivial objects here: ERREXIT leaves this frame by longjmp.
boolean fillInput(j_decompress_ptr info) {
    SourceRecord* source = sourceOf(info);
    std::uint32_t got = 0;
    // `FALSE` is libjpeg's suspension; callers treat the resulting suspension answers as failures.
    if (!source->read(source->user, source->position, source->buffer, kInputBufferBytes, got))
        return FALSE;
    source->position += got;
    // No bytes at the start is an error. Later, a fake end-of-image marker lets libjpeg finish a
    // truncated file.
    if (got == 0) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = JOCTET(0xFF);
        source->buffer[1] = JOCTET(JPEG_EOI);
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    source->startOfFile = FALSE;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    SourceRecord* source = sourceOf(info);
    if (count <= 0)
        return;
    const auto left = std::int64_t(source->manager.bytes_in_buffer);
    // Skips past the buffer without reading. Example: 100 bytes left and a skip of 300 moves
    // `position` by 200, since `position` already points past the buffer.
    if (count > left) {
        source->position += count - left;
        source->manager.bytes_in_buffer = 0;
        source->manager.next_input_byte = nullptr;
        // A failed fill leaves the buffer empty; the next byte asked for meets the failure.
        (void)fillInput(info);
        return;
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= std::size_t(count);
}

void termSource(j_decompress_ptr) {}

void emptySource(Decoder& decoder) {
    // Drops bytes left from before the abort, so the header is read again from position 0.
    decoder.info.src->bytes_in_buffer = 0;
    decoder.info.src->next_input_byte = nullptr;
}

// Suspension answers (JPEG_SUSPENDED, FALSE, 0 rows) come only from an input that could not be
// read: this source never suspends otherwise.
int startAfterHeader(Decoder& decoder) {
    // Any answer other than OK here can only be a suspension, so it is a failure.
    if (jpeg_read_header(&decoder.info, TRUE) != JPEG_HEADER_OK)
        return Status::JpegDecodeFailed;
    if (!jpeg_start_decompress(&decoder.info))
        return Status::JpegDecodeFailed;
    return Status::Ok;
}

int failed(Decoder& decoder) {
    destroy(decoder);
    return Status::JpegDecodeFailed;
}

} // namespace

int open(Decoder& decoder, ReadAt read, void* user) {
    // Zeroing leaves `created` false and the pointers null before anything can jump.
    std::memset(&decoder, 0, sizeof decoder);
    decoder.info.err = jpeg_std_error(&decoder.error.manager);
    decoder.error.manager.error_exit = errorExit;
    decoder.error.manager.output_message = dropMessage;
    if (setjmp(decoder.error.jump))
        return failed(decoder);
    jpeg_create_decompress(&decoder.info);
    // Set right after creation, so `destroy` never tears down an uncreated struct.
    decoder.created = true;
    // The permanent pool is freed by `jpeg_destroy_decompress`, so the source needs no release of
    // its own.
    void* memory = (*decoder.info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&decoder.info),
                                                    JPOOL_PERMANENT, sizeof(SourceRecord));
    auto* source = static_cast<SourceRecord*>(memory);
    std::memset(source, 0, sizeof *source);
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInput;
    source->manager.skip_input_data = skipInput;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->read = read;
    source->user = user;
    decoder.info.src = &source->manager;
    if (startAfterHeader(decoder) != Status::Ok)
        return failed(decoder);
    return Status::Ok;
}

int restart(Decoder& decoder) {
    // Each entry needs its own `setjmp`, because the frame that set an earlier one has returned.
    if (setjmp(decoder.error.jump))
        return failed(decoder);
    jpeg_abort_decompress(&decoder.info);
    emptySource(decoder);
    if (startAfterHeader(decoder) != Status::Ok)
        return failed(decoder);
    return Status::Ok;
}

int readRows(Decoder& decoder, JSAMPARRAY rows, JDIMENSION count, JDIMENSION& got) {
    got = 0;
    if (setjmp(decoder.error.jump))
        return failed(decoder);
    got = jpeg_read_scanlines(&decoder.info, rows, count);
    // Zero rows for a positive request only arise from an unreadable input, so the caller is not
    // left looping.
    if (got == 0 && count > 0)
        return failed(decoder);
    return Status::Ok;
}

bool hasAdobeMarker(const Decoder& decoder) {
    return decoder.info.saw_Adobe_marker != FALSE;
}

void destroy(Decoder& decoder) {
    // Clearing `created` makes a second call do nothing.
    if (decoder.created)
        jpeg_destroy_decompress(&decoder.info);
    decoder.created = false;
}

} // namespace Parvix::jpegshim
