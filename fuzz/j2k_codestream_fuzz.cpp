// JPEG 2000 data through the source and the codestream reader: the JP2/JPX box walker, the
// codestream's main and tile-part headers, and a coarse scene decoded through OpenJPEG. The
// input is read from a memory stream and through a window claiming far more than its parent
// holds: both must answer the same status and, when read, the same samples.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "platform/jp2kit/DecodeMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Parvix;

namespace {

// The scene read is at most this many pixels a side, at the coarsest magnification.
constexpr std::uint32_t kSceneSide = 64;

struct Outcome {
    int status = -1;
    std::vector<std::uint8_t> pixels;
};

Outcome readThrough(std::unique_ptr<PXIOStreamInf> stream) {
    Outcome out;
    Jpeg2000ReaderStreamSource source;
    out.status = source.openStream(*stream, nullptr);
    if (out.status != Status::Ok)
        return out;
    auto reader = JPCReader::create();
    fuzzing::require(bool(reader));
    out.status = reader->initialize(nullptr, source, 0, true, -1.0f, nullptr);
    if (out.status != Status::Ok)
        return out;
    const double m = reader->minMagnification();
    std::uint32_t width = 0, height = 0;
    fuzzing::require(reader->dimensionsAtMagnification(m, width, height) == Status::Ok);
    if (width == 0 || height == 0)
        return out;
    const std::uint32_t w = std::min(width, kSceneSide);
    const std::uint32_t h = std::min(height, kSceneSide);
    PXIBandBuffer buffer(*reader->pixelProps(), w, h);
    (void)reader->setStripHeight(7);
    out.status = reader->read(PXISceneRect(0, 0, w, h, m), buffer);
    if (out.status == Status::Ok) {
        for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::uint8_t* row = buffer.rowData(b, y);
                out.pixels.insert(out.pixels.end(), row,
                                  row + std::size_t(w) * buffer.pixelProps().sample(b).numBytes());
            }
    }
    return out;
}

} // namespace

// The decodes may take less than on a viewer's machine: a header that claims gigabytes must be
// refused within the fuzzer's memory limit, whatever memory the machine has.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jp2kit::setDecodeMemory(std::uint64_t(512) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto memory = fuzzing::memoryStreamOf(data, size);
    if (!memory)
        return 0;
    const Outcome direct = readThrough(std::move(memory));
    const Outcome windowed = readThrough(fuzzing::overlongWindowOf(data, size));
    fuzzing::require(direct.status == windowed.status);
    fuzzing::require(direct.pixels == windowed.pixels);
    return 0;
}
