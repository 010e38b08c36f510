/*
 * Encodes a scene as a one-frame GIF. write reads the whole scene into a band buffer, then builds
 * one colour index byte per pixel and a 256-entry table, either exactly from a sorted list of the
 * scene's colours or through giflib's quantiser. Only then does it open the output and hand the
 * rows to giflib. giflib writes through writeOutput, which passes the bytes to the stream and
 * marks a short write in the Output record that write checks afterwards.
 */
#include "formats/writers/GIFImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

// A GIF's sides are 16-bit; giflib's quantiser counts pixels in int.
constexpr std::int64_t kMaxSide = 65535;
// Scenes of this many pixels or more are refused.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 31;
// Entries in the colour table, and the most colours kept exactly.
constexpr int kColours = 256;

// Deleter that lets a unique_ptr free giflib's colour map.
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// giflib's view of the output. It does not check every write (the trailer's goes unchecked), so
// the first short one is recorded here.
struct Output {
    // Destination of every byte giflib emits.
    PXIOStreamInf* stream;
    // Set by writeOutput on any short write and never cleared.
    bool failed;
};

// Output callback given to EGifOpen; a negative count writes nothing and is expected as zero
// bytes.
int writeOutput(GifFileType* gif, const GifByteType* data, int count) {
    auto* output = static_cast<Output*>(gif->UserData);
    const int written = count > 0 ? int(output->stream->write(data, std::uint32_t(count))) : 0;
    if (written != std::max(count, 0))
        output->failed = true;
    // Returning the short count lets giflib see the failure where it does check.
    return written;
}

// giflib 5 reports a full output while encoding rows as "disk is full".
int statusOfGifError(int error) {
    // Write-side codes map to WriterGifWriteFailed, every other code to WriterGifFailed.
    return error == E_GIF_ERR_WRITE_FAILED || error == E_GIF_ERR_NOT_WRITEABLE ||
                   error == E_GIF_ERR_DISK_IS_FULL
               ? Status::WriterGifWriteFailed
               : Status::WriterGifFailed;
}

// Packs the channels as 0xRRGGBB, so ascending keys sort by red, then green, then blue.
std::uint32_t packed(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
}

// The scene's colours in ascending order when there are at most 256, else none.
bool exactColours(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                  std::size_t pixels, std::vector<std::uint32_t>& colours) {
    colours.clear();
    colours.reserve(kColours + 1);
    // No packed colour reaches this value, so the first pixel is never skipped.
    std::uint32_t last = 0xFFFFFFFF;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t colour = packed(red[i], green[i], blue[i]);
        // Runs of one colour skip the binary search.
        if (colour == last)
            continue;
        last = colour;
        // Binary search keeps the list sorted; for (10,0,0), (0,0,5), (10,0,0) it ends as
        // 0x000005, 0x0A0000.
        const auto at = std::lower_bound(colours.begin(), colours.end(), colour);
        if (at != colours.end() && *at == colour)
            continue;
        // A 257th distinct colour gives up the exact path.
        if (colours.size() == kColours)
            return false;
        colours.insert(at, colour);
    }
    return true;
}

} // namespace

GIFImageWriter::~GIFImageWriter() = default;

int GIFImageWriter::initialize(PXIImageStage* image) {
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    const PXIPixel* layout = image->pixelProps();
    if (!layout || layout->sampleType() != PXSampleTypeUInt8)
        return Status::WriterSampleUnsupported;
    const PXColorScheme scheme = layout->colorScheme();
    if (scheme != PXColorSchemeGray && scheme != PXColorSchemeRGB)
        return Status::WriterColorUnsupported;
    return Status::Ok;
}

int GIFImageWriter::write(const PXISceneRect& scene) {
    PXIImageStage* stage = image();
    if (!stage)
        return Status::NullPointer;
    const std::int64_t width = scene.numColumns();
    const std::int64_t height = scene.numRows();
    // The product is taken in 64 bits, so 65535 by 65535 does not overflow before the compare.
    if (width > kMaxSide || height > kMaxSide || width * height >= kMaxPixels)
        return Status::WriterSceneTooLarge;
    if (width <= 0 || height <= 0)
        return Status::EmptyStripWindow;
    const auto pixels = std::size_t(width * height);
    std::vector<GifByteType> indices;
    std::unique_ptr<ColorMapObject, MapFree> map;
    if (const int status = statusOf([&] {
            // The whole scene is held in memory at once.
            PXIBandBuffer buffer(*stage->pixelProps(), std::uint32_t(width), std::uint32_t(height));
            if (const int read = stage->read(scene, buffer))
                return read;
            indices.resize(pixels);
            map.reset(GifMakeMapObject(kColours, nullptr));
            if (!map)
                return Status::NoMemory;
            // For grey, all three channels read band 0, so each colour has equal red, green and
            // blue.
            const bool grey = buffer.bandCount() == 1;
            const std::uint8_t* red = buffer.bandData(0);
            const std::uint8_t* green = buffer.bandData(grey ? 0 : 1);
            const std::uint8_t* blue = buffer.bandData(grey ? 0 : 2);
            std::vector<std::uint32_t> colours;
            if (exactColours(red, green, blue, pixels, colours)) {
                for (std::size_t c = 0; c < colours.size(); ++c)
                    map->Colors[c] = {GifByteType(colours[c] >> 16), GifByteType(colours[c] >> 8),
                                      GifByteType(colours[c])};
                for (std::size_t i = 0; i < pixels; ++i) {
                    const auto at = std::lower_bound(colours.begin(), colours.end(),
                                                     packed(red[i], green[i], blue[i]));
                    // The index is the colour's position in the sorted list, below 256, matching
                    // the table filled above.
                    indices[i] = GifByteType(at - colours.begin());
                }
                return Status::Ok;
            }
            // giflib's quantiser takes writable planes.
            std::vector<GifByteType> planes(grey ? pixels : 0);
            if (grey)
                std::memcpy(planes.data(), red, pixels);
            GifByteType* r = grey ? planes.data() : buffer.bandData(0);
            GifByteType* g = grey ? planes.data() : buffer.bandData(1);
            GifByteType* b = grey ? planes.data() : buffer.bandData(2);
            // On input the most colours the quantiser may use; giflib fills the table and the
            // indices.
            int count = kColours;
            // A quantiser failure is reported as NoMemory.
            if (GifQuantizeBuffer(unsigned(width), unsigned(height), &count, r, g, b,
                                  indices.data(), map->Colors) == GIF_ERROR)
                return Status::NoMemory;
            return Status::Ok;
        }))
        return status;

    // A failure reading or quantising the scene returns before the output is opened.
    if (const int status = writeBegin(scene))
        return status;
    int error = 0;
    Output output{outputStream(), false};
    GifFileType* gif = EGifOpen(&output, writeOutput, &error);
    if (!gif)
        return failWrite(Status::NoMemory);
    // Colour resolution 8, background index 0 and the global table; the image has no local table
    // and is not interlaced.
    bool ok = EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_OK;
    // Rows are written top to bottom from the index buffer, stopping at the first failure.
    for (std::int64_t row = 0; ok && row < height; ++row)
        ok = EGifPutLine(gif, &indices[std::size_t(row * width)], int(width)) == GIF_OK;
    // Read before closing, since EGifCloseFile frees the GifFileType.
    const int failure = ok ? 0 : gif->Error;
    int closeError = 0;
    // The file is closed even after a failure, so giflib's state is freed.
    const bool closed = EGifCloseFile(gif, &closeError) == GIF_OK;
    if (!ok)
        return failWrite(statusOfGifError(failure ? failure : closeError));
    if (!closed)
        return failWrite(statusOfGifError(closeError));
    // Catches short writes that giflib let pass without an error.
    if (output.failed)
        return failWrite(Status::WriterGifWriteFailed);
    const int status = writeEnd();
    // The abort's own result is dropped so the caller sees writeEnd's status.
    if (status != Status::Ok)
        (void)abortWrite();
    return status;
}

} // namespace Parvix
