#pragma once

namespace Parvix::testenc {

// The dither pattern the encoder adds to band 0 before quantising: 128 x 128, row by row. Kept
// apart from the decoder's copy so that a change on one side shows as a mismatch in the tests.
float wx2Dither(int row, int column);

} // namespace Parvix::testenc
