// Reads any bytes as a Wvxlet package, through a memory stream and through an over-long window,
// with a band count taken from the first byte. Both reads must agree; no count or length read
// from the input may size memory; a package read whole must write back to bytes that read to the
// same package.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX2Msg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Parvix;

namespace {

using fuzzing::require;

std::vector<std::uint8_t> contentOf(PXIOStreamInf& stream) {
    const std::int64_t size = streamSize(stream);
    require(size >= 0 && stream.seek(0, PXSeekBegin) == Status::Ok);
    std::vector<std::uint8_t> bytes(std::size_t(size) + 1);
    bytes.resize(stream.read(bytes.data(), std::uint32_t(bytes.size())));
    return bytes;
}

std::vector<std::uint8_t> writtenBytes(const WX2Msg& msg) {
    auto out = newMemoryStream();
    require(out != nullptr);
    require(msg.write(*out, std::uint32_t(-1)));
    return contentOf(*out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t bandCount = data[0] % 5;
    ++data;
    --size;
    auto memory = fuzzing::memoryStreamOf(data, size);
    auto window = fuzzing::overlongWindowOf(data, size);
    if (!memory || !window)
        return 0;
    WX2Msg fromMemory(bandCount);
    WX2Msg fromWindow(bandCount);
    const int status = fromMemory.read(*memory);
    require(fromWindow.read(*window) == status);
    require(fromWindow.sections().size() == fromMemory.sections().size());
    if (status != Status::Ok)
        return 0;
    const std::vector<std::uint8_t> first = writtenBytes(fromMemory);
    auto again = fuzzing::memoryStreamOf(first.data(), first.size());
    require(again != nullptr);
    WX2Msg reread(bandCount);
    require(reread.read(*again) == Status::Ok);
    require(writtenBytes(reread) == first);
    return 0;
}
