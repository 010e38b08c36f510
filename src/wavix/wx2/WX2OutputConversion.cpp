#include "wavix/wx2/WX2OutputConversion.h"

#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "wavix/wx2/WX2Subband.h"

#include <algorithm>
#include <array>

namespace Parvix {

namespace {

// YIQ to RGB.
constexpr long double RI = 0.9452160596847534L;
constexpr long double RQ = 0.6327160596847534L;
constexpr long double GI = -0.28935185074806213L;
constexpr long double GQ = -0.6018518805503845L;
constexpr long double BI = -1.0995370149612427L;
constexpr long double BQ = 1.7129629850387573L;

// Every comparison with NaN is false, so a NaN v fails v > low and returns low. Otherwise v is
// capped at high: limit(300, 0, 255) gives 255.
float limit(float v, float low, float high) {
    // Written so that NaN falls to the low end.
    if (!(v > low)) {
        return low;
    }
    return v < high ? v : high;
}

// The 0.5 is added first so that the later cast to an integer type, which truncates, rounds to
// nearest. For example, 12.6 becomes 13.1 and is stored as 13, while -0.7 becomes -0.2 and is
// limited to 0.
float clampSample(float v, float max) {
    return limit(v + 0.5f, 0.0f, max);
}

// Value-initialised, so slots a layout leaves unused stay 0. Grey uses out[0], RGB the first three
// slots and CMYK all four.
struct Pixel {
    std::array<float, 4> out{};
};

// bands picks the layout. For three or four bands, the first three inputs go through the YIQ to
// RGB matrix in long double and are then narrowed to float.
Pixel convert(const std::array<float, 4>& in, int bands, float max) {
    Pixel p;
    if (bands == 1) {
        p.out[0] = clampSample(in[0], max);
        return p;
    }
    const long double y = in[0];
    const float r = static_cast<float>(y + RI * in[1] + RQ * in[2]);
    const float g = static_cast<float>(y + GI * in[1] + GQ * in[2]);
    const float b = static_cast<float>(y + BI * in[1] + BQ * in[2]);
    if (bands == 3) {
        p.out = {clampSample(r, max), clampSample(g, max), clampSample(b, max), 0.0f};
        return p;
    }
    // Each colour becomes an ink amount 2 * (max - colour), held within [0, 2 * max]. With max 255
    // and r 200, c is 110.
    const float c = limit(static_cast<float>(2.0f * (max - r)), 0.0f, 2.0f * max);
    const float m = limit(static_cast<float>(2.0f * (max - g)), 0.0f, 2.0f * max);
    const float ye = limit(static_cast<float>(2.0f * (max - b)), 0.0f, 2.0f * max);
    // The ink common to all three, t, caps the fourth input: k is in[3] held within [0, t], and u
    // = t - k is taken from each ink and output fourth. With c 110, m 80, ye 60 and in[3] 20: t
    // 60, k 20, u 40, giving 70, 40, 20, 40.
    const float t = std::min({c, m, ye});
    const float k = limit(in[3], 0.0f, t);
    const float u = t - k;
    p.out = {clampSample(c - u, max), clampSample(m - u, max), clampSample(ye - u, max),
             clampSample(u, max)};
    return p;
}

// One output row of sample type T: the row and band pointers are taken once, as the stores
// (through byte pointers) would otherwise make the compiler fetch them again for every sample.
template <class T>
void convertRow(const WX2Subband& root, int bands, float max, std::int64_t r, std::int64_t width,
                PXIBandBuffer& buffer) {
    // Only planes that the tree has and the layout uses are read. The entries of in past them stay
    // null, and their values in v stay 0.
    const int planes = std::min(bands, root.planeCount());
    std::array<const float*, 4> in{};
    for (int b = 0; b < planes; ++b) {
        in[static_cast<std::size_t>(b)] = root.plane(b) + r * root.stride();
    }
    struct Target {
        T* row;
        std::uint16_t source;
    };
    // Four buffer bands at a time: a buffer may repeat a band, so it can have more than four.
    for (std::uint32_t first = 0; first < buffer.bandCount(); first += 4) {
        std::array<Target, 4> targets{};
        std::size_t count = 0;
        for (std::uint32_t i = first; i < first + 4 && i < buffer.bandCount(); ++i) {
            const auto band = static_cast<std::uint16_t>(i);
            const std::uint16_t source = buffer.sourceBandIndex(band);
            if (source < bands) {
                targets[count++] = {
                    reinterpret_cast<T*>(buffer.rowData(band, static_cast<std::uint32_t>(r))),
                    source};
            }
        }
        if (count == 0) {
            continue;
        }
        // Each pixel is converted once per group and then stored into every target of the group. A
        // buffer with more than four bands therefore converts the row again for each later group.
        for (std::int64_t x = 0; x < width; ++x) {
            std::array<float, 4> v{};
            for (int b = 0; b < planes; ++b) {
                v[static_cast<std::size_t>(b)] = in[static_cast<std::size_t>(b)][x];
            }
            const Pixel p = convert(v, bands, max);
            for (std::size_t t = 0; t < count; ++t) {
                // For integer T the cast truncates toward zero, which together with the 0.5 from
                // clampSample rounds to nearest.
                targets[t].row[x] = static_cast<T>(p.out[targets[t].source]);
            }
        }
    }
}

} // namespace

// max serves both as the ceiling of every clamp and as the white point of the CMYK inks. Floats
// get the largest finite float, so float output is only kept from being negative, NaN or infinite,
// and it also carries the added 0.5.
int wx2ConvertOutput(const WX2Subband& root, int bands, PXIBandBuffer& buffer) {
    const PXSampleType type = buffer.pixelProps().sampleType();
    float max = 0.0f;
    switch (type) {
    case PXSampleTypeUInt8:
        max = 255.0f;
        break;
    case PXSampleTypeUInt16:
        max = 65535.0f;
        break;
    case PXSampleTypeFloat32:
        // CMYK into floats is refused before any row is written.
        if (bands == 4) {
            return Status::WX2FloatCmyk;
        }
        max = 3.4028235e38f;
        break;
    default:
        return Status::UnsupportedSampleSize;
    }
    // The smaller of the tree's and the buffer's extents is used. A smaller buffer receives the
    // strip's top-left part, and a larger one keeps its other samples as they were.
    const std::int64_t width = std::min<std::int64_t>(root.width(), buffer.width());
    const std::int64_t rows = std::min<std::int64_t>(root.height(), buffer.height());
    for (std::int64_t r = 0; r < rows; ++r) {
        if (type == PXSampleTypeUInt8) {
            convertRow<std::uint8_t>(root, bands, max, r, width, buffer);
        } else if (type == PXSampleTypeUInt16) {
            convertRow<std::uint16_t>(root, bands, max, r, width, buffer);
        } else {
            convertRow<float>(root, bands, max, r, width, buffer);
        }
    }
    return Status::Ok;
}

} // namespace Parvix
