// World files two ways, both held against the runtime library's scan of
// "%lf %lf %lf %lf %lf %lf" (the fuzzer's process runs in the "C" locale). Raw bytes: any text is
// read or refused with Status::WorldFileNotRead, never more, a refused one leaves the
// coordinates as they were, and both agree on whether six numbers are there and on their values.
// Built texts: six numbers printed in the notations other programs write (fixed, exponent,
// hexadecimal, signs, inf, nan), between runs of white space, followed by anything: always read.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Where glibc's scan parts from the C standard, the reader follows the standard: glibc takes a
// dangling exponent ("1e", "1e+", "0x1p-") as the number before it and "0x." as 0, and ends
// "nan(...)" after "nan". True when the text holds any of these, as far as the scan sees it.
bool glibcPartsFromStandard(const std::string& text) {
    const std::size_t size = std::strlen(text.c_str());
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if ((c == 'e' || c == 'p') && i > 0 && (isHexDigit(text[i - 1]) || text[i - 1] == '.')) {
            std::size_t next = i + 1;
            if (next < size && (text[next] == '+' || text[next] == '-'))
                ++next;
            if (next == size || !std::isdigit(static_cast<unsigned char>(text[next])))
                return true;
        }
        if (c == 'x' && i > 0 && text[i - 1] == '0' && i + 1 < size && text[i + 1] == '.' &&
            (i + 2 == size || !isHexDigit(text[i + 2])))
            return true;
        if (c == '(' && i >= 3 && strncasecmp(text.c_str() + i - 3, "nan", 3) == 0)
            return true;
    }
    return false;
}

bool sameValues(const PXIGeoCoordinates& geo, const double (&v)[6]) {
    return same(geo.xResolution(), v[0]) && same(geo.yRotation(), v[1]) &&
           same(geo.xRotation(), v[2]) && same(geo.yResolution(), v[3]) && same(geo.x(), v[4]) &&
           same(geo.y(), v[5]);
}

// How much of a world file the reader reads: six numbers in any notation the writers use, with
// room for white space.
constexpr std::size_t kReadBytes = 8192;

int scanText(const std::string& text, double (&v)[6]) {
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5]);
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
        const double v[6] = {straight.xResolution(), straight.yRotation(), straight.xRotation(),
                             straight.yResolution(), straight.x(),         straight.y()};
        require(sameValues(windowed, v));
    }
    FuzzedDataProvider in(data, size);
    const PXIGeoCoordinates before(7, 8, 9, 10, 11, 12, "WKT");
    PXIGeoCoordinates geo = before;
    double v[6];
    if (!in.ConsumeBool()) {
        const std::string text = in.ConsumeRemainingBytesAsString();
        const int status = readText(text, geo);
        require(status == Status::Ok || status == Status::WorldFileNotRead);
        require(status == Status::Ok || geo == before);
        require(std::strcmp(geo.wkt(), "WKT") == 0);
        if (!glibcPartsFromStandard(text) && text.size() <= kReadBytes) {
            const bool six = scanText(text, v) == 6;
            require(six == (status == Status::Ok));
            require(!six || sameValues(geo, v));
        } else if (!glibcPartsFromStandard(text) && status == Status::Ok) {
            // Only the start of a longer text is read: six numbers there are what it holds.
            require(scanText(text.substr(0, kReadBytes), v) == 6);
            require(sameValues(geo, v));
        }
        return 0;
    }
    const std::string text = builtText(in);
    require(scanText(text, v) == 6);
    require(readText(text, geo) == Status::Ok);
    require(sameValues(geo, v));
    require(std::strcmp(geo.wkt(), "WKT") == 0);
    return 0;
}
