// The JPEG reader's own glue: its stream source manager (reopen, seek, 64 KiB fills, skips, the
// fake end of a cut file) and the error shim that turns every libjpeg error into a status. The
// input is read from a memory stream and through a window claiming far more than its parent
// holds: both must answer the same status and, when read, the same samples.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "formats/jpeg/JpegImageReader.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Parvix;

namespace {

// libjpeg sizes its buffers by the frame header; a progressive frame keeps every coefficient.
// Inputs whose bytes anywhere look like a frame header of more samples than this are left out,
// so the fuzzer's memory limit meets the glue's faults, not libjpeg's honest allocations.
constexpr std::uint64_t kMostSamples = std::uint64_t(1) << 22;

bool claimsHugeFrame(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 10 <= size; ++i) {
        const std::uint8_t marker = data[i + 1];
        if (data[i] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 ||
            marker == 0xCC)
            continue;
        const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
        const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
        const std::uint64_t components = data[i + 9];
        if (height * width * (components ? components : 1) > kMostSamples)
            return true;
    }
    return false;
}

struct Outcome {
    int status = -1;
    std::vector<std::uint8_t> pixels;
};

Outcome readThrough(std::unique_ptr<PXIOStreamInf> stream, std::int64_t size) {
    Outcome out;
    auto reader = JpegImageReader::create();
    fuzzing::require(bool(reader));
    out.status = reader->initialize(std::move(stream), size);
    if (out.status != Status::Ok)
        return out;
    fuzzing::require(reader->isEightBit());
    const PXISceneRect scene(0, 0, reader->width(), reader->height(), 1.0);
    PXIBandBuffer buffer(*reader->pixelProps(), reader->width(), reader->height());
    (void)reader->setStripHeight(7);
    out.status = reader->read(scene, buffer);
    if (out.status == Status::Ok) {
        std::unique_ptr<std::uint8_t[]> pixels;
        fuzzing::require(buffer.exportInterleaved(pixels) == Status::Ok);
        out.pixels.assign(pixels.get(), pixels.get() + buffer.sampleCount() *
                                                           buffer.pixelProps().bytesPerPixel());
    }
    // A second, bottom-up read restarts the decoder.
    if (out.status == Status::Ok && reader->height() > 1) {
        const PXISceneRect last(0, reader->height() - 1, reader->width(), 1, 1.0);
        PXIBandBuffer row(*reader->pixelProps(), reader->width(), 1);
        (void)reader->read(last, row);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsHugeFrame(data, size))
        return 0;
    auto memory = fuzzing::memoryStreamOf(data, size);
    auto window = fuzzing::overlongWindowOf(data, size);
    if (!memory || !window)
        return 0;
    const Outcome straight = readThrough(std::move(memory), std::int64_t(size));
    const Outcome windowed = readThrough(std::move(window), std::int64_t(size));
    fuzzing::require(straight.status == windowed.status);
    fuzzing::require(straight.pixels == windowed.pixels);
    return 0;
}
