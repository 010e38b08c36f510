/*
 * Converts pixel data between colour models one pixel at a time. convert picks a per-pixel step
 * from a pair table by the base schemes of source and target, builds row tables over both buffers,
 * gathers each pixel's model bands into a small array, runs the step and scatters the result, then
 * copies the bands beyond the models pairwise. The public entry points choose the sample type and
 * full scale, and convertPixel sends a single pixel down the same path by viewing it as a 1x1
 * buffer.
 */
#include "filters/colour/PXColorConverters.h"

#include "core/PXNoMemory.h"
#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace Parvix::PXColorConverters {
namespace {

// Coefficients are the float32 values nearest the decimals; products are formed in double.
constexpr double c(float value) {
    return double(value);
}

// Per sample type: row access and how a computed value is stored.
template <class T>
struct Samples;

// Each specialization picks the row-table build and row accessor for its sample width; convert
// cannot be instantiated for a sample type without one.
template <>
struct Samples<std::uint8_t> {
    static int build(BandRowTable& table) { return table.build(); }
    static std::uint8_t* const* rows(const BandRowTable& table, std::uint16_t band) {
        return table.rows(band);
    }
};

template <>
struct Samples<std::uint16_t> {
    static int build(BandRowTable& table) { return table.build16(); }
    static std::uint16_t* const* rows(const BandRowTable& table, std::uint16_t band) {
        return table.rows16(band);
    }
};

template <>
struct Samples<float> {
    static int build(BandRowTable& table) { return table.buildFloat(); }
    static float* const* rows(const BandRowTable& table, std::uint16_t band) {
        return table.rowsFloat(band);
    }
};

// Integers: the nearest whole number, kept in the sample's low bits. Floats: the value itself.
template <class T>
T store(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        // Adding 0.5 before floor rounds halves upward, so 2.5 gives 3 and -2.5 gives -2; the
        // int32 saturation bounds huge values before narrowing, and in 8 bits 300.4 becomes 300
        // and is stored as 44.
        const auto whole = saturatingCast<std::int32_t>(std::floor(value + 0.5));
        return static_cast<T>(static_cast<std::uint32_t>(whole));
    }
}

template <class T>
double in(T sample) {
    // Integer samples pass through float on the way in, which is exact for 8- and 16-bit values
    // because float holds every whole number up to 2^24.
    return double(float(sample));
}

struct Pair {
    PXColorScheme from;
    PXColorScheme to;
};

constexpr std::uint8_t modelBands(PXColorScheme base) {
    // The model's band count is read from bits 8 to 15 of the base scheme; convert gathers and
    // scatters that many bands per pixel.
    return std::uint8_t((base >> 8) & 0xFF);
}

// The model bands of one pixel: up to four values in, up to four out.
template <class T>
using PixelStep = void (*)(const T* s, T* t, double fullScale);

template <class T>
void grayToRgb(const T* s, T* t, double) {
    t[0] = t[1] = t[2] = s[0];
}

template <class T>
void rgbToGray(const T* s, T* t, double) {
    // Weights 0.3, 0.6 and 0.1 for R, G and B sum to one, so a gray input such as (100, 100, 100)
    // comes out as 100.
    t[0] = store<T>(c(0.6f) * in(s[1]) + c(0.3f) * in(s[0]) + c(0.1f) * in(s[2]));
}

template <class T>
void rgbToYiq(const T* s, T* t, double) {
    const double r = in(s[0]), g = in(s[1]), b = in(s[2]);
    t[0] = store<T>(c(0.6f) * g + c(0.3f) * r + c(0.1f) * b);
    t[1] = store<T>(c(0.6f) * r - c(0.28f) * g - c(0.32f) * b);
    t[2] = store<T>(c(0.21f) * r - c(0.53f) * g + c(0.32f) * b);
}

inline void yiqToRgbExact(double y, double i, double q, double rgb[3]) {
    rgb[0] = y + c(0.94521606f) * i + c(0.63271606f) * q;
    rgb[1] = y - c(0.28935185f) * i - c(0.60185188f) * q;
    rgb[2] = y - c(1.09953701f) * i + c(1.71296299f) * q;
}

template <class T>
void yiqToRgb(const T* s, T* t, double) {
    double rgb[3];
    yiqToRgbExact(in(s[0]), in(s[1]), in(s[2]), rgb);
    for (int n = 0; n < 3; ++n)
        t[n] = store<T>(rgb[n]);
}

// In the sample type itself: integer arithmetic for integers, float for floats.
template <class T>
void rgbToCmyk(const T* s, T* t, double fullScale) {
    const T full = static_cast<T>(fullScale);
    // Under-colour removal: the smallest ink becomes K and is taken out of the others. In 8 bits,
    // RGB (200, 100, 50) gives inks (55, 155, 205), K 55, and so CMYK (0, 100, 150, 55).
    const T cc = T(full - s[0]), m = T(full - s[1]), y = T(full - s[2]);
    const T k = std::min({cc, m, y});
    t[0] = T(cc - k);
    t[1] = T(m - k);
    t[2] = T(y - k);
    t[3] = k;
}

// Half of (F - X)(F - K) / F and half of F - (X + K) / 2: the multiplicative and the additive
// estimate of the colour under ink X and black K.
template <class T>
void cmykToRgb(const T* s, T* t, double fullScale) {
    const double k = in(s[3]);
    const double keep = double(float(1.0 - k / fullScale));
    for (int n = 0; n < 3; ++n) {
        const double x = in(s[n]);
        // e1 expands to (F - x)(F - k) / F, and each intermediate is narrowed to float. In 8 bits,
        // full cyan with no black gives e1 0 and e2 127.5, so red is 63.75, stored as 64.
        const double e1 = double(float(fullScale - (k + x * keep)));
        const double e2 = double(float(fullScale - double(float((x + k) / 2))));
        t[n] = store<T>(double(float(e1 / 2 + e2 / 2)));
    }
}

template <class T>
void cmykToRgbk(const T* s, T* t, double fullScale) {
    const double k = in(s[3]);
    for (int n = 0; n < 3; ++n)
        t[n] = store<T>(fullScale - double(float((in(s[n]) + k) / 2)));
    t[3] = store<T>(std::min({in(s[0]), in(s[1]), in(s[2])}));
}

template <class T>
void cmykToYiqk(const T* s, T* t, double fullScale) {
    const double cc = in(s[0]), m = in(s[1]), y = in(s[2]), k = in(s[3]);
    t[0] = store<T>(fullScale - c(0.5f) * k - c(0.15f) * cc - c(0.3f) * m - c(0.05f) * y);
    t[1] = store<T>(-c(0.3f) * cc + c(0.14f) * m + c(0.16f) * y);
    t[2] = store<T>(-c(0.105f) * cc + c(0.265f) * m - c(0.16f) * y);
    t[3] = store<T>(std::min({cc, m, y}));
}

template <class T>
void yiqkToCmyk(const T* s, T* t, double fullScale) {
    double rgb[3];
    yiqToRgbExact(in(s[0]), in(s[1]), in(s[2]), rgb);
    double ink[3];
    for (int n = 0; n < 3; ++n)
        ink[n] = std::clamp(fullScale - rgb[n], 0.0, fullScale);
    // k is twice the smallest ink less the incoming fourth band clamped to 0..u2, and each output
    // ink is twice its ink less k; the fourth band passes through. With every ink 100, a fourth
    // band of 100 gives inks of 100, and a fourth band of 0 gives inks of 0.
    const double u2 = 2 * std::min({ink[0], ink[1], ink[2]});
    const double k = u2 - std::min(u2, std::max(in(s[3]), 0.0));
    for (int n = 0; n < 3; ++n)
        t[n] = store<T>(2 * ink[n] - k);
    t[3] = store<T>(in(s[3]));
}

template <class T>
PixelStep<T> stepFor(PXColorScheme from, PXColorScheme to) {
    struct Entry {
        Pair pair;
        PixelStep<T> step;
    };
    static constexpr Entry kTable[] = {
        {{PXColorSchemeGray, PXColorSchemeRGB}, grayToRgb<T>},
        {{PXColorSchemeRGB, PXColorSchemeGray}, rgbToGray<T>},
        {{PXColorSchemeRGB, PXColorSchemeYIQ}, rgbToYiq<T>},
        {{PXColorSchemeRGB, PXColorSchemeCMYK}, rgbToCmyk<T>},
        {{PXColorSchemeYIQ, PXColorSchemeRGB}, yiqToRgb<T>},
        {{PXColorSchemeCMYK, PXColorSchemeRGB}, cmykToRgb<T>},
        {{PXColorSchemeCMYK, PXColorSchemeRGBK}, cmykToRgbk<T>},
        {{PXColorSchemeCMYK, PXColorSchemeYIQK}, cmykToYiqk<T>},
        {{PXColorSchemeYIQK, PXColorSchemeCMYK}, yiqkToCmyk<T>},
    };
    // A linear search; a miss, including a pair of equal schemes, returns null.
    for (const Entry& entry : kTable) {
        if (entry.pair.from == from && entry.pair.to == to)
            return entry.step;
    }
    return nullptr;
}

template <class T>
int convert(const PXIBandBuffer& source, PXIBandBuffer& target, std::uint32_t width,
            std::uint32_t height, double fullScale) {
    const PXColorScheme from = source.pixelProps().baseColorScheme();
    const PXColorScheme to = target.pixelProps().baseColorScheme();
    const PixelStep<T> step = stepFor<T>(from, to);
    if (step == nullptr)
        return Status::ColorNoConverter;
    const std::uint8_t ms = modelBands(from);
    const std::uint8_t mt = modelBands(to);
    {
        BandRowTable sourceRows(source);
        BandRowTable targetRows(target);
        if (const int status = Samples<T>::build(sourceRows); status != Status::Ok)
            throw PXUtilException(status);
        if (const int status = Samples<T>::build(targetRows); status != Status::Ok)
            throw PXUtilException(status);
        std::vector<T*const*> sourceBand(ms), targetBand(mt);
        for (std::uint16_t b = 0; b < ms; ++b)
            sourceBand[b] = Samples<T>::rows(sourceRows, b);
        for (std::uint16_t b = 0; b < mt; ++b)
            targetBand[b] = Samples<T>::rows(targetRows, b);
        // Four slots, the most that any step reads or writes.
        T s[4] = {};
        T t[4] = {};
        for (std::uint32_t row = 0; row < height; ++row) {
            for (std::uint32_t col = 0; col < width; ++col) {
                for (std::uint16_t b = 0; b < ms; ++b)
                    s[b] = sourceBand[b][row][col];
                step(s, t, fullScale);
                for (std::uint16_t b = 0; b < mt; ++b)
                    targetBand[b][row][col] = t[b];
            }
        }
    }
    // Bands past the models pair up in order, and the loop stops at the shorter side. From RGBA to
    // gray with alpha (ms 3, mt 1), target band 1 takes source band 3 and the loop ends. A pair
    // that already shares one plane is skipped, as happens when a caller read that band straight
    // into the target.
    for (std::uint16_t n = 0; mt + n < target.bandCount() && ms + n < source.bandCount(); ++n) {
        const auto tb = std::uint16_t(mt + n);
        const auto sb = std::uint16_t(ms + n);
        if (target.bandData(tb) == source.bandData(sb))
            continue;
        if (const int status = target.copyBand(tb, source, sb); status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace

int convertUInt8(const PXIBandBuffer& source, PXIBandBuffer& target, std::uint32_t width,
                 std::uint32_t height, double fullScale) {
    return convert<std::uint8_t>(source, target, width, height, fullScale);
}

int convertUInt16(const PXIBandBuffer& source, PXIBandBuffer& target, std::uint32_t width,
                  std::uint32_t height, double fullScale) {
    return convert<std::uint16_t>(source, target, width, height, fullScale);
}

int convertFloat32(const PXIBandBuffer& source, PXIBandBuffer& target, std::uint32_t width,
                   std::uint32_t height, double fullScale) {
    return convert<float>(source, target, width, height, fullScale);
}

int convertBuffer(PXIBandBuffer& target, const PXIBandBuffer& source) {
    // Width, height and sample type all come from the target; the source is read with the target's
    // sample type and must be at least as large.
    const std::uint32_t w = target.width();
    const std::uint32_t h = target.height();
    switch (target.pixelProps().sampleType()) {
    case PXSampleTypeUInt8:
        return convertUInt8(source, target, w, h, kFullScaleUInt8);
    case PXSampleTypeUInt16:
        return convertUInt16(source, target, w, h, kFullScaleUInt16);
    case PXSampleTypeFloat32:
        return convertFloat32(source, target, w, h, kFullScaleFloat32);
    default:
        return Status::FilterUnsupportedSampleType;
    }
}

int convertPixel(PXIPixel& target, const PXIPixel& source) {
    return statusOf([&] {
        std::vector<void*> targetPlanes(target.numBands());
        std::vector<void*> sourcePlanes(source.numBands());
        for (std::uint16_t b = 0; b < target.numBands(); ++b)
            targetPlanes[b] = target.sample(b).valueData();
        // The source buffer only reads its planes; a band buffer holds them as writable.
        for (std::uint16_t b = 0; b < source.numBands(); ++b)
            sourcePlanes[b] = const_cast<std::uint8_t*>(source.sample(b).valueData());
        // Each sample's value bytes act as a one-row, one-column plane, so the conversion writes
        // straight into target's samples.
        PXIBandBuffer targetBuffer(target, 1, 1, targetPlanes.data());
        const PXIBandBuffer sourceBuffer(source, 1, 1, sourcePlanes.data());
        return convertBuffer(targetBuffer, sourceBuffer);
    });
}

} // namespace Parvix::PXColorConverters
