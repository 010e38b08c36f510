// The coordinate-system screen over any text: an answer and nothing more. A file parameter of
// PROJ's, its key in any case and followed by the separators PROJ lets stand before '=', with any
// value that is a path, put between any two texts of a PROJ string: always refused, whatever the
// texts around it. And a WKT whose name holds any text: always taken, a name being data.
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
    // A value that starts with a folder is never a name PROJ looks for in its data folders.
    const std::string value = "/" + in.ConsumeRandomLengthString(100);
    const std::string after = in.ConsumeRemainingBytesAsString();
    require(screenCoordinateSystem("+proj=" + before + " +" + key + "=" + value + after) ==
            Status::GeoSystemNamesFile);

    std::string name;
    for (const char c : before + value + after) {
        name += c;
        if (c == '"')
            name += c;
    }
    require(screenCoordinateSystem("GEOGCS[\"" + name +
                                   "\",DATUM[\"D\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"G\",0],"
                                   "UNIT[\"degree\",0.0174532925199433]]") == Status::Ok);
    return 0;
}
