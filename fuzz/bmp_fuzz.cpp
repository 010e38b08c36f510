// The bitmap loader on any bytes, from memory and through a window that claims far more than its
// parent holds: both must answer the same status, never sizing memory by a header field the file
// cannot back, and a bitmap that loads must read its corner.
#include "FuzzScene.h"
#include "FuzzStreams.h"
#include "formats/bmp/BMPImageReader.h"

#include <cstdint>

using namespace Parvix;

namespace {

struct Outcome {
    int open;
    int read;
};

Outcome openAndRead(PXIOStreamInf& stream) {
    auto reader = BMPImageReader::create();
    fuzzing::require(bool(reader));
    const int open = reader->initializeStream(stream);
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
    const Outcome straight = openAndRead(*memory);
    const Outcome windowed = openAndRead(*window);
    fuzzing::require(straight.open == windowed.open && straight.read == windowed.read);
    return 0;
}
