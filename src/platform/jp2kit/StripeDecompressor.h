#pragma once

#include "platform/jp2kit/Codestream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::jp2kit {

class OpjDecoder;

// Delivers the restricted region of a codestream top to bottom in stripes, decoding it band by
// band as the stripes need it: whole tile rows at a time through a fresh codec, or, for an image
// of one tile, bands of rows through one codec. Memory holds one band at a time. The restricted
// components must share one sampling.
class StripeDecompressor {
public:
    // The most bytes of decoded samples (every component, 32 bits each) a band may hold, unless
    // a single row or tile row is more. Each band of a single tile is a decode of its own that
    // parses the whole tile again and decodes its code-blocks again where the band's filter
    // footprint overlaps its neighbours'; each band of a tiled image parses the main header
    // again. So a region within the cap is decoded at once; OpenJPEG's working buffers for the
    // band come on top, about as much again.
    static constexpr std::int64_t kBandBytes = std::int64_t(64) << 20;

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

    // Caps the bands at `bytes` instead of kBandBytes; a band holds at least one row, and of a
    // tiled image at least one tile row, whatever the cap.
    void setBandBytes(std::int64_t bytes) { m_bandBytes = bytes; }
    // The decodes since start.
    int bandsDecoded() const { return m_bandsDecoded; }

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
    std::int64_t m_bandBytes = kBandBytes;
    int m_bandsDecoded = 0;
    std::unique_ptr<OpjDecoder> m_decoder;
    std::unique_ptr<Band> m_band;
};

} // namespace Parvix::jp2kit
