#pragma once

#include "image/pixel/PXSampleType.h"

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

// Whether a sample of `type` can have `value`, which a file claims as its no-data value: for an
// integer type an integer within the type (NaN, a fraction or a value beyond the type would be
// saturated onto a value that real samples have, and hide them), for a float type any value it
// holds, NaN and the infinities included.
[[nodiscard]] bool sampleTypeHolds(PXSampleType type, double value);

} // namespace Parvix
