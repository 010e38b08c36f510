#include "wavix/wx3/WX3ColorTransformSupport.h"

#include "core/PXNoMemory.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix::WX3ColorTransformSupport {

namespace {

// Q14 coefficients of the lifting steps.
constexpr std::int32_t kC1 = 19637;
constexpr std::int32_t kC2 = 19309;
constexpr std::int32_t kC3 = 22640;
constexpr std::int32_t kC4 = 24279;
constexpr std::int32_t kC5 = 11469;

// Beyond these magnitudes a product of the direct path could leave 32 bits.
constexpr std::int64_t kInverseLimit = 18876;
constexpr std::int64_t kForwardLimit = 19911;

// x / 16384 rounded, halves up, in 32 bits: the offset makes the dividend positive so that the
// truncating division floors. Exact for |x| below 2^30.
inline std::int32_t round14(std::int32_t x) {
    return (x + ((1 << 30) + 8192)) / 16384 - 65536;
}

// The same for any value the wide path meets; >> on a negative value floors (C++20).
inline std::int64_t round14(std::int64_t x) {
    return (x + 8192) >> 14;
}

// Sums that involve a hostile untested band may leave 32 bits: they wrap instead of overflowing.
inline std::int32_t wrap(std::int64_t x) {
    return std::int32_t(std::uint32_t(std::uint64_t(x)));
}

inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

inline std::int64_t magnitude(std::int64_t x) {
    return x < 0 ? -x : x;
}

inline void inverseSample(std::int32_t& b0, std::int32_t& b1, std::int32_t& b2) {
    const std::int32_t c0 = b0;
    const std::int32_t c1 = b1;
    const std::int32_t c2 = b2;
    if (c0 == 0 && c1 == 0 && c2 == 0)
        return;
    if (magnitude(c1) <= kInverseLimit && magnitude(c2) <= kInverseLimit) {
        // With both chrominance bands this small every product below stays under 2^30.
        const std::int32_t r1 = round14(kC1 * c1);
        const std::int32_t x = wrapSub(wrapAdd(c0, c2), r1);
        const std::int32_t t = r1 - c2;
        const std::int32_t v = c1 - round14(kC2 * t);
        const std::int32_t u = t - round14(-kC3 * v);
        const std::int32_t g = wrapSub(x, round14(kC4 * v - kC5 * u));
        b0 = wrapAdd(g, u);
        b1 = g;
        b2 = wrapAdd(g, v);
        return;
    }
    // Inputs of 32 bits grow by a few bits through the steps: 64 bits hold every product.
    const std::int64_t r1 = round14(std::int64_t(kC1) * c1);
    const std::int64_t x = std::int64_t(c0) + c2 - r1;
    const std::int64_t t = r1 - c2;
    const std::int64_t v = c1 - round14(kC2 * t);
    const std::int64_t u = t - round14(-kC3 * v);
    const std::int64_t g = x - round14(kC4 * v - kC5 * u);
    b0 = wrap(g + u);
    b1 = wrap(g);
    b2 = wrap(g + v);
}

inline void forwardSample(std::int32_t& b0, std::int32_t& b1, std::int32_t& b2) {
    const std::int64_t red = b0;
    const std::int64_t green = b1;
    const std::int64_t blue = b2;
    const std::int64_t uWide = red - green;
    const std::int64_t vWide = blue - green;
    if (magnitude(uWide) <= kForwardLimit && magnitude(vWide) <= kForwardLimit) {
        const std::int32_t u = std::int32_t(uWide);
        const std::int32_t v = std::int32_t(vWide);
        const std::int32_t x = wrapAdd(std::int32_t(green), round14(kC4 * v - kC5 * u));
        const std::int32_t t = u + round14(-kC3 * v);
        const std::int32_t c1 = v + round14(kC2 * t);
        b0 = wrapAdd(x, t);
        b1 = c1;
        b2 = round14(kC1 * c1) - t;
        return;
    }
    const std::int64_t x = green + round14(kC4 * vWide - kC5 * uWide);
    const std::int64_t t = uWide + round14(-kC3 * vWide);
    const std::int64_t c1 = vWide + round14(kC2 * t);
    b0 = wrap(x + t);
    b1 = wrap(c1);
    b2 = wrap(round14(kC1 * c1) - t);
}

// Below this many samples a transform runs on the calling thread alone.
constexpr std::int64_t kParallelSamples = std::int64_t(1) << 20;

template <class Step>
void forEachSample(std::int32_t* const bands[3], std::int64_t n, Step step) {
    std::int32_t* const b0 = bands[0];
    std::int32_t* const b1 = bands[1];
    std::int32_t* const b2 = bands[2];
    // Each sample depends only on its own three values: the result is the same for any number
    // of threads. A decode calls this once per subblock row of a scene, often from several pool
    // workers at once; waking the whole team for a few tens of thousands of samples costs more
    // than the samples (eight times the work on one thread, measured), so short runs stay on the
    // calling thread.
#pragma omp parallel for schedule(static) if (n >= kParallelSamples)
    for (std::int64_t i = 0; i < n; ++i)
        step(b0[i], b1[i], b2[i]);
}

bool usesTransform(std::uint8_t p2) {
    return p2 == 4 || p2 == 7 || p2 == 10 || p2 == 13;
}

} // namespace

void YIQ2RGB::transform(std::int32_t* const bands[3], std::int64_t n) const {
    forEachSample(bands, n, inverseSample);
}

void RGB2YIQ::transform(std::int32_t* const bands[3], std::int64_t n) const {
    forEachSample(bands, n, forwardSample);
}

std::unique_ptr<Transformer> createTransformer(const WX3ImageInfo& info, bool inverse,
                                               const PXBitSet* selected) {
    // Whatever P2 says, an image without three bands has nothing to transform.
    if (info.bandCount < 3)
        return nullptr;
    if (selected != nullptr && selected->setCount() != info.bandCount &&
        !(selected->isSet(0) && selected->isSet(1) && selected->isSet(2)))
        return nullptr;
    if (!usesTransform(info.p2))
        return nullptr;
    std::unique_ptr<Transformer> made;
    // A failed allocation makes none, like an image without the transform.
    (void)statusOfVoid([&] {
        if (inverse)
            made = std::make_unique<YIQ2RGB>();
        else
            made = std::make_unique<RGB2YIQ>();
    });
    return made;
}

} // namespace Parvix::WX3ColorTransformSupport
