// The TIFF reader's own glue around libtiff (client procedures, size checks, block layout,
// unpacking and copying) on any bytes, from memory and through a window that claims far more
// than its parent holds: both must answer the same status, and a file that opens must read its
// corner without a fault.
#include "FuzzScene.h"
#include "FuzzStreams.h"
#include "formats/tiff/TIFFImageReader.h"

#include <cstdint>

using namespace Parvix;

namespace {

struct Outcome {
    int open;
    int read;
};

Outcome openAndRead(std::unique_ptr<PXIOStreamInf> stream) {
    auto reader = TIFFImageReader::create();
    fuzzing::require(bool(reader));
    const int open = reader->initializeStream(std::move(stream), "fuzz");
    if (open)
        return {open, 0};
    return {open, fuzzing::readCorner(*reader)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto memory = fuzzing::memoryStreamOf(data, size);
    auto window = fuzzing::overlongWindowOf(data, size);
    if (!memory || !window)
        return 0;
    const Outcome straight = openAndRead(std::move(memory));
    const Outcome windowed = openAndRead(std::move(window));
    fuzzing::require(straight.open == windowed.open && straight.read == windowed.read);
    return 0;
}
