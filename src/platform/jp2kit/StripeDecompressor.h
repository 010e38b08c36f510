#pragma once

#include "platform/jp2kit/Codestream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::jp2kit {

class OpjDecoder;

// Delivers the restricted region of a codestream top to bottom in stripes, decoding it band by
// band as the stripes need it: a tile row at a time through a fresh codec, or, for an image of
// one tile, bands of rows through one codec. Memory holds one band, never the region. The
// restricted components must share one sampling.
class StripeDecompressor {
public:
    static constexpr int kSingleTileBandRows = 256;

    StripeDecompressor();
    ~StripeDecompressor();
    StripeDecompressor(const StripeDecompressor&) = delete;
    StripeDecompressor& operator=(const StripeDecompressor&) = delete;

    // Reads nothing; the codestream must outlive the decompressor.
    void start(Codestream& codestream);
    // The next stripe of each restricted component, in the restriction's order: heights[i]
    // rows into buffers[i], rows rowGaps[i] samples apart. The 8-bit form is unsigned (signed
    // samples offset by 2^(precision - 1)); the 16-bit form holds signed samples when
    // isSigned[i]. True while rows remain.
    bool pullStripe(std::uint8_t* const* buffers, const int* heights, const int* rowGaps);
    bool pullStripe(std::int16_t* const* buffers, const int* heights, const int* rowGaps,
                    const bool* isSigned);
    bool finish();

    // The region delivered, in the components' own coordinates at the decoded resolution.
    const Dims& region() const { return m_region; }

private:
    struct Band;
    template <class Put>
    bool pull(const int* heights, Put&& put);
    // The band holding this row, decoded when it is not the current one.
    const Band& bandOf(std::int64_t row);

    Codestream* m_codestream = nullptr;
    std::vector<int> m_components;
    Dims m_region;
    std::int64_t m_nextRow = 0;
    bool m_singleTile = false;
    std::unique_ptr<OpjDecoder> m_decoder;
    std::unique_ptr<Band> m_band;
};

} // namespace Parvix::jp2kit
