// The coordinate-system screen over any text: an answer and nothing more. And a file parameter of
// PROJ's, its key in any case and followed by the separators PROJ lets stand before '=', with any
// value, put between any two texts: always refused, whatever the texts around it.
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int any = screenCoordinateSystem(std::string(reinterpret_cast<const char*>(data), size));
    require(any == Status::Ok || any == Status::GeoSystemNamesFile);

    FuzzedDataProvider in(data, size);
    static constexpr const char* kKeys[] = {"nadgrids", "geoidgrids", "grids", "xy_grids",
                                            "z_grids",  "init",       "file",  "model"};
    static constexpr char kSeparators[] = {' ', '\t', '\n', ';', '+', '"'};
    std::string key = in.PickValueInArray(kKeys);
    for (char& c : key)
        if (c >= 'a' && c <= 'z' && in.ConsumeBool())
            c = char(c - 'a' + 'A');
    const int separators = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < separators; ++i)
        key += in.PickValueInArray(kSeparators);
    const std::string before = in.ConsumeRandomLengthString(200);
    // "@null" as a whole value is the one grid that is no file.
    const std::string value = "/" + in.ConsumeRandomLengthString(100);
    const std::string after = in.ConsumeRemainingBytesAsString();
    require(screenCoordinateSystem(before + " +" + key + "=" + value + after) ==
            Status::GeoSystemNamesFile);
    return 0;
}
