#pragma once

#include "image/pixel/PXSampleType.h"

namespace Parvix {

// How much weaker than a valid destination a source pixel of merge mode 1 may be and still be
// kept out: the tolerance grows toward 4 times at coarse magnifications, where one pixel
// stands for many and noise near no-data or transparency is averaged in. Magnifications above
// 1 count as 1.
double mergeToleranceFactor(double magnification);

// The alpha value a pixel must exceed to be valid, in the sample type (truncated toward zero
// for the integer types): the type's minimum with alpha compositing on, the middle of its
// range with it off. NaN for a type merging does not handle.
double mergeAlphaThreshold(PXSampleType type, bool alphaCompositing);

} // namespace Parvix
