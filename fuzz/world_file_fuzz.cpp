// World files two ways. Raw bytes: any text is read or refused with 50006, never more, and a
// refused one leaves the coordinates as they were. Built texts: six numbers printed in the
// notations other programs write (fixed, exponent, hexadecimal, signs, inf, nan), between runs
// of white space, followed by anything: the values must be those the runtime library's scan of
// "%lf %lf %lf %lf %lf %lf" gives, as the fuzzer's process runs in the "C" locale.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

int readText(const std::string& text, PXIGeoCoordinates& geo) {
    auto stream = newMemoryStream();
    require(stream != nullptr);
    require(stream->write(text.data(), std::uint32_t(text.size())) == text.size());
    require(stream->seek(0, PXSeekBegin) == 0);
    return geo.readWorldFile(*stream);
}

std::string builtText(FuzzedDataProvider& in) {
    static constexpr const char* kFormats[] = {"%.15f", "%.17g", "%a",    "%e",
                                               "%.0f",  "%G",    "%+.3e", "%A"};
    static constexpr char kSpaces[] = {' ', '\t', '\n', '\r', '\v', '\f'};
    std::string text;
    for (int i = 0; i < 6; ++i) {
        const int spaces = in.ConsumeIntegralInRange(i == 0 ? 0 : 1, 3);
        for (int s = 0; s < spaces; ++s)
            text += in.PickValueInArray(kSpaces);
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        char number[400];
        std::snprintf(number, sizeof number, in.PickValueInArray(kFormats), value);
        text += number;
    }
    text += in.PickValueInArray(kSpaces);
    text += in.ConsumeRemainingBytesAsString();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input also as a world file, in a memory stream and through a window that claims
    // far more than its parent holds: both must read alike.
    if (auto window = fuzzing::overlongWindowOf(data, size)) {
        PXIGeoCoordinates straight, windowed;
        const int status =
            readText(std::string(reinterpret_cast<const char*>(data), size), straight);
        require(windowed.readWorldFile(*window) == status);
        require(same(windowed.x(), straight.x()) && same(windowed.y(), straight.y()) &&
                same(windowed.xResolution(), straight.xResolution()) &&
                same(windowed.yResolution(), straight.yResolution()) &&
                same(windowed.xRotation(), straight.xRotation()) &&
                same(windowed.yRotation(), straight.yRotation()));
    }
    FuzzedDataProvider in(data, size);
    const PXIGeoCoordinates before(7, 8, 9, 10, 11, 12, "WKT");
    PXIGeoCoordinates geo = before;
    if (!in.ConsumeBool()) {
        const int status = readText(in.ConsumeRemainingBytesAsString(), geo);
        require(status == Status::Ok || status == Status::WorldFileNotRead);
        require(status == Status::Ok || geo == before);
        require(std::strcmp(geo.wkt(), "WKT") == 0);
        return 0;
    }
    const std::string text = builtText(in);
    double v[6];
    require(std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5]) == 6);
    require(readText(text, geo) == Status::Ok);
    require(same(geo.xResolution(), v[0]) && same(geo.yRotation(), v[1]) &&
            same(geo.xRotation(), v[2]) && same(geo.yResolution(), v[3]) && same(geo.x(), v[4]) &&
            same(geo.y(), v[5]));
    require(std::strcmp(geo.wkt(), "WKT") == 0);
    return 0;
}
