#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>

namespace Parvix {

class PXIPixel;

// A range of sample values that a file's header, its metadata or a server claims for samples of
// `type`, narrowed to the values the type holds. A merely narrow range stays: it stretches the
// contrast on purpose. False where nothing of the claim is left that samples could fill: an end
// that is NaN or infinite (for a float type, also its largest magnitude, which an infinity
// stored at the type becomes), a minimum not below the maximum, a range that holds at most one
// value of the type (one beyond the type narrows to the type's end), or a float range so narrow
// that the display's float arithmetic cannot spread it over its levels. Taken as it is, such a
// claim maps every sample to one value and blanks the picture; the caller serves another range.
[[nodiscard]] bool narrowClaimedRange(PXSampleType type, double& minimum, double& maximum);

// Whether the display can spread `minimum`..`maximum` of `type` over its levels: a range that
// narrowClaimedRange keeps, and also a float range too narrow for a float slope (the range that
// samples near 1e-39 span), which the display maps in double. The samples' own range is shown
// so; a claim that narrow is refused by the readers, which know the samples it would hide.
[[nodiscard]] bool displayCanSpread(PXSampleType type, double& minimum, double& maximum);

// Whether every band of a claimed range (`minimum` and `maximum` pixels, the bands both have) is
// left usable by narrowClaimedRange. One band that is not makes the whole claim suspect:
// stretching the other bands alone would shift the colours.
[[nodiscard]] bool claimFillsEveryBand(const PXIPixel& minimum, const PXIPixel& maximum);
// The same by displayCanSpread: what the display maps.
[[nodiscard]] bool displaySpreadsEveryBand(const PXIPixel& minimum, const PXIPixel& maximum);

// The values an integer sample of `bits` significant bits holds in `type`: 0 to 2^bits - 1, or
// -2^(bits - 1) to 2^(bits - 1) - 1 for a signed type, as the formats that store fewer bits than
// a byte or a word define their white. False for a float type, or where the bits fill the type:
// its own full range holds.
[[nodiscard]] bool sampleDepthRange(PXSampleType type, std::uint32_t bits, double& minimum,
                                    double& maximum);

// The dynamic range a reader gives an image of `layout`, whose samples carry their significant
// bits. With `claimed`, `minimum` and `maximum` hold on entry what the file claims (its header's
// range, its statistics): narrowed to each band's depth, the claim serves where it still leaves
// every band values to fill (claimFillsEveryBand); beside samples that fill their type it serves
// as it is, as before. Else each band's depth serves. False where the file claims nothing and
// every band fills its type: the type's full range holds, and `minimum` and `maximum` are left.
[[nodiscard]] bool depthOrClaimedRange(const PXIPixel& layout, bool claimed, PXIPixel& minimum,
                                       PXIPixel& maximum);

// Whether a sample of `type` can have `value`, which a file claims as its no-data value: for an
// integer type an integer within the type (NaN, a fraction or a value beyond the type would be
// saturated onto a value that real samples have, and hide them), for a float type any value it
// holds, NaN and the infinities included.
[[nodiscard]] bool sampleTypeHolds(PXSampleType type, double value);

} // namespace Parvix
