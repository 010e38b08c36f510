#include "wavix/wx3/WX3ColorTransformSupport.h"

#include "core/PXNoMemory.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <algorithm>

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

// x / 16384 rounded, halves up, in 32 bits; >> on a negative value floors (C++20). Exact for |x|
// below 2^30.
inline std::int32_t round14(std::int32_t x) {
    return (x + 8192) >> 14;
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

// With both chrominance bands within kInverseLimit every product stays under 2^30; a sample of
// zeros gives zeros.
inline void inverseSmallSample(std::int32_t& b0, std::int32_t& b1, std::int32_t& b2) {
    const std::int32_t c0 = b0;
    const std::int32_t c1 = b1;
    const std::int32_t c2 = b2;
    const std::int32_t r1 = round14(kC1 * c1);
    const std::int32_t x = wrapSub(wrapAdd(c0, c2), r1);
    const std::int32_t t = r1 - c2;
    const std::int32_t v = c1 - round14(kC2 * t);
    const std::int32_t u = t - round14(-kC3 * v);
    const std::int32_t g = wrapSub(x, round14(kC4 * v - kC5 * u));
    b0 = wrapAdd(g, u);
    b1 = g;
    b2 = wrapAdd(g, v);
}

inline void inverseSample(std::int32_t& b0, std::int32_t& b1, std::int32_t& b2) {
    const std::int32_t c1 = b1;
    const std::int32_t c2 = b2;
    if (magnitude(c1) <= kInverseLimit && magnitude(c2) <= kInverseLimit) {
        inverseSmallSample(b0, b1, b2);
        return;
    }
    const std::int32_t c0 = b0;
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

// Samples go a block at a time. In the inverse, a whole block whose chrominance is small
// throughout (nearly every block of a picture) takes the 32-bit steps without a test per sample,
// and the compiler runs them on several samples at once: the block's length is fixed and its
// bands apart.
constexpr std::int64_t kBlock = 256;

bool chrominanceIsSmall(const std::int32_t* __restrict b1, const std::int32_t* __restrict b2) {
    // -limit..limit moved up by limit: 0..2 limit, and every value outside it above that.
    constexpr std::uint32_t limit = std::uint32_t(kInverseLimit);
    std::uint32_t highest = 0;
    for (std::int64_t i = 0; i < kBlock; ++i)
        highest = std::max(highest, std::max(std::uint32_t(b1[i]) + limit,
                                             std::uint32_t(b2[i]) + limit));
    return highest <= 2 * limit;
}

void inverseSmallBlock(std::int32_t* __restrict b0, std::int32_t* __restrict b1,
                       std::int32_t* __restrict b2) {
    for (std::int64_t i = 0; i < kBlock; ++i)
        inverseSmallSample(b0[i], b1[i], b2[i]);
}

void inverseBlock(std::int32_t* b0, std::int32_t* b1, std::int32_t* b2, std::int64_t count) {
    if (count == kBlock && chrominanceIsSmall(b1, b2)) {
        inverseSmallBlock(b0, b1, b2);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        inverseSample(b0[i], b1[i], b2[i]);
}

void forwardBlock(std::int32_t* b0, std::int32_t* b1, std::int32_t* b2, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i)
        forwardSample(b0[i], b1[i], b2[i]);
}

template <class Block>
void forEachBlock(std::int32_t* const bands[3], std::int64_t n, Block block) {
    std::int32_t* const b0 = bands[0];
    std::int32_t* const b1 = bands[1];
    std::int32_t* const b2 = bands[2];
    // Each sample depends only on its own three values: the result is the same for any number
    // of threads. A decode calls this once per subblock row of a scene, often from several pool
    // workers at once; waking the whole team for a few tens of thousands of samples costs more
    // than the samples (eight times the work on one thread, measured), so short runs stay on the
    // calling thread.
#pragma omp parallel for schedule(static) if (n >= kParallelSamples)
    for (std::int64_t start = 0; start < n; start += kBlock)
        block(b0 + start, b1 + start, b2 + start, std::min(kBlock, n - start));
}

bool usesTransform(std::uint8_t p2) {
    return p2 == 4 || p2 == 7 || p2 == 10 || p2 == 13;
}

} // namespace

void YIQ2RGB::transform(std::int32_t* const bands[3], std::int64_t n) const {
    forEachBlock(bands, n, inverseBlock);
}

void RGB2YIQ::transform(std::int32_t* const bands[3], std::int64_t n) const {
    forEachBlock(bands, n, forwardBlock);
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
