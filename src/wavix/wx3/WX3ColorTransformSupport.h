#pragma once

#include <cstdint>
#include <memory>

namespace Parvix {

class PXBitSet;
class WX3ImageInfo;

// The reversible integer transform between red, green, blue and the coded luminance and
// chrominance bands, applied in place to three bands of wavelet coefficients.
namespace WX3ColorTransformSupport {

class Transformer {
public:
    virtual ~Transformer() = default;
    // Samples 0 to n - 1 of bands[0..2]; n below 1 does nothing. Runs one OpenMP loop.
    virtual void transform(std::int32_t* const bands[3], std::int64_t n) const = 0;
};

// From the coded bands to red, green, blue.
class YIQ2RGB final : public Transformer {
public:
    void transform(std::int32_t* const bands[3], std::int64_t n) const override;
};

// From red, green, blue to the coded bands: the exact inverse of YIQ2RGB.
class RGB2YIQ final : public Transformer {
public:
    void transform(std::int32_t* const bands[3], std::int64_t n) const override;
};

// The transformer the image's P2 asks for, or none: none for fewer than three bands, and none
// when a selection that is not every band lacks one of bands 0, 1 and 2.
std::unique_ptr<Transformer> createTransformer(const WX3ImageInfo& info, bool inverse,
                                               const PXBitSet* selected);

} // namespace WX3ColorTransformSupport
} // namespace Parvix
