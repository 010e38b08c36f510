// GeoTIFF key lists from damaged tags. The input is split into the key directory (SHORT values),
// the double parameters and the ASCII parameters, each of a type the input picks (the right one
// most of the time). A list read without complaint is written again and read back: the same keys
// with the same bytes.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::uint16_t typeOf(FuzzedDataProvider& in, std::uint16_t right) {
    static constexpr std::uint16_t kTypes[] = {PXTiffByte,   PXTiffAscii, PXTiffShort, PXTiffLong,
                                               PXTiffDouble, PXTiffFloat, 0,           99};
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.PickValueInArray(kTypes) : right;
}

void insertBytes(PXITiffDirectory& directory, std::uint16_t tag, std::uint16_t type,
                 const std::vector<std::uint8_t>& bytes) {
    const unsigned size = tiffTypeSize(type);
    const std::uint64_t count = size ? bytes.size() / size : bytes.size();
    (void)directory.insert(std::make_unique<PXITiffEntry>(tag, type, count, bytes.data()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser sees the bytes as read back through an over-long sub-stream.
    const std::vector<std::uint8_t> windowed = fuzzing::bytesThroughOverlongWindow(data, size);
    data = windowed.data();
    FuzzedDataProvider in(data, size);
    PXITiffDirectory directory;
    const std::uint16_t keyType = typeOf(in, PXTiffShort);
    const std::uint16_t doubleType = typeOf(in, PXTiffDouble);
    const std::uint16_t asciiType = typeOf(in, PXTiffAscii);
    const std::size_t keyBytes = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const std::size_t doubleBytes = in.ConsumeIntegralInRange<std::size_t>(0, 1024);
    insertBytes(directory, kTiffGeoKeyDirectory, keyType, in.ConsumeBytes<std::uint8_t>(keyBytes));
    if (in.ConsumeBool())
        insertBytes(directory, kTiffGeoDoubleParams, doubleType,
                    in.ConsumeBytes<std::uint8_t>(doubleBytes));
    if (in.ConsumeBool())
        insertBytes(directory, kTiffGeoAsciiParams, asciiType,
                    in.ConsumeRemainingBytes<std::uint8_t>());

    PXIGeoKeyList keys;
    const int status = keys.readKeys(directory);
    require(status == Status::Ok || status == Status::Failure);
    if (status != Status::Ok)
        return 0;
    for (const auto& key : keys.keys())
        require(key->values.size() == std::size_t(key->count) * tiffTypeSize(key->type));

    PXITiffDirectory written;
    const int writeStatus = keys.writeKeys(written);
    require(writeStatus == Status::Ok || writeStatus == Status::Failure);
    if (writeStatus != Status::Ok)
        return 0;
    PXIGeoKeyList back;
    require(back.readKeys(written) == Status::Ok);
    require(back.count() == keys.count());
    for (std::size_t k = 0; k < keys.count(); ++k) {
        const PXIGeoKey& a = *keys.keys()[k];
        const PXIGeoKey& b = *back.keys()[k];
        require(a.id == b.id && a.type == b.type && a.count == b.count && a.values == b.values);
    }
    return 0;
}
