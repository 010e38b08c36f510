#pragma once

#include <cstdint>

namespace Parvix {

// Where the synthesis pipeline gets subband lines: the decoder tool decodes subblocks as their
// lines are reached and keeps one subblock row of every band.
class BandLineSource {
public:
    virtual ~BandLineSource() = default;

    // Points pointers[c] (one per selected component) at the coefficients of that line from
    // firstColumn on. The pipeline copies them before its next call, so they need to stay valid
    // only until then, whatever the source's cache does. A band beyond
    // the image's subbands leaves the pointers as they are, so the caller's zero rows stand.
    [[nodiscard]] virtual int bandLines(int band, std::int64_t line, std::int64_t firstColumn,
                                        std::int64_t lastColumn, const std::int32_t** pointers) = 0;
};

} // namespace Parvix
