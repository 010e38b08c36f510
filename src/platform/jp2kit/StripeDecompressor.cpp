/*
 * Turns a Codestream's restricted region into stripes of 8- or 16-bit samples, decoding it band by
 * band through an OpjDecoder. start fixes the components, checks that they share one sampling and
 * converts the region from the reference grid to component coordinates. pullStripe goes through
 * pull, which walks rows from m_nextRow and asks bandOf for the band holding each. bandOf keeps
 * one Band, whose image comes from the decoder, and decodes a new one sized by m_bandBytes when a
 * row falls outside it. start must come before any pull, and finish drops the band and the codec.
 */
#include "platform/jp2kit/StripeDecompressor.h"

#include "platform/jp2kit/CodestreamHeader_internal.h"
#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/jp2kit/OpjDecoder_internal.h"

#include <algorithm>

namespace Parvix::jp2kit {

using syntax::ceilDiv;

// The decoded rows [y0, y1) of the region, and the image they were decoded into.
struct StripeDecompressor::Band {
    std::int64_t y0 = 0;
    std::int64_t y1 = 0;
    const opj_image_t* image = nullptr;
};

StripeDecompressor::StripeDecompressor() = default;
StripeDecompressor::~StripeDecompressor() = default;

void StripeDecompressor::start(Codestream& codestream) {
    if (!codestream.exists())
        reportError("a stripe decompressor on a codestream that does not exist");
    m_codestream = &codestream;
    // An empty restriction means every component, in index order.
    m_components = codestream.components();
    if (m_components.empty())
        for (int c = 0; c < codestream.getNumComponents(); ++c)
            m_components.push_back(c);
    const SizInfo& siz = codestream.header().siz;
    // The first restricted component is the reference; rows map to the grid only through its dx
    // and dy, so the others must match it.
    const SizInfo::Component& first = siz.components[std::size_t(m_components.front())];
    for (const int c : m_components)
        if (siz.components[std::size_t(c)].dx != first.dx ||
            siz.components[std::size_t(c)].dy != first.dy)
            reportError("stripes of components with different sampling");

    // The region on the reference grid, within the image, at the decoded resolution.
    Dims area = codestream.region();
    if (area.isEmpty())
        area = {siz.x0, siz.y0, std::int64_t(siz.width) - siz.x0,
                std::int64_t(siz.height) - siz.y0};
    const std::int64_t ax0 = std::max<std::int64_t>(area.x, siz.x0);
    const std::int64_t ay0 = std::max<std::int64_t>(area.y, siz.y0);
    const std::int64_t ax1 = std::min<std::int64_t>(area.x + area.width, siz.width);
    const std::int64_t ay1 = std::min<std::int64_t>(area.y + area.height, siz.height);
    if (ax0 >= ax1 || ay0 >= ay1)
        reportError("the region lies outside the image");
    // Example: dx 2 and one discarded level give fx 4; grid x 10 to 21 gives ceilDiv(10, 4) = 3
    // and ceilDiv(21, 4) = 6, so a width of 3 samples.
    const std::int64_t fx = std::int64_t(first.dx) << codestream.discardLevels();
    const std::int64_t fy = std::int64_t(first.dy) << codestream.discardLevels();
    m_region = {ceilDiv(ax0, fx), ceilDiv(ay0, fy), 0, 0};
    m_region.width = ceilDiv(ax1, fx) - m_region.x;
    m_region.height = ceilDiv(ay1, fy) - m_region.y;
    if (m_region.isEmpty())
        reportError("the region holds no samples at this resolution");
    m_nextRow = m_region.y;
    m_singleTile = std::uint64_t(siz.tilesAcross()) * siz.tilesDown() == 1;
    // A second start drops the codec and band of the first.
    m_decoder.reset();
    m_band.reset();
    m_bandsDecoded = 0;
}

const StripeDecompressor::Band& StripeDecompressor::bandOf(std::int64_t row) {
    // Rows of the current band are served without decoding.
    if (m_band && row >= m_band->y0 && row < m_band->y1)
        return *m_band;
    const SizInfo& siz = m_codestream->header().siz;
    const SizInfo::Component& k = siz.components[std::size_t(m_components.front())];
    const std::int64_t fx = std::int64_t(k.dx) << m_codestream->discardLevels();
    const std::int64_t fy = std::int64_t(k.dy) << m_codestream->discardLevels();
    const std::int64_t regionEnd = m_region.y + m_region.height;

    // The band's rows and its extent on the reference grid. A band of a tiled image that leaves
    // rows of the region for later ends at a tile row's end, so that no tile is decoded twice.
    auto band = std::make_unique<Band>();
    std::int64_t gridY1 = siz.height;
    // Counts every component of the codestream, not only the restricted ones, at 4 bytes each.
    // Example: width 1000 and 3 components give 12000 bytes a row, so the 64 MiB cap fits 5592
    // rows.
    const std::int64_t rowBytes =
        m_region.width * m_codestream->getNumComponents() * std::int64_t(sizeof(OPJ_INT32));
    const std::int64_t rowsFit =
        std::clamp<std::int64_t>(m_bandBytes / rowBytes, 1, regionEnd - row);
    band->y0 = row;
    // One tile, or the band that reaches the region's end: the cap alone sets the rows.
    if (m_singleTile || row + rowsFit >= regionEnd) {
        band->y1 = row + rowsFit;
    } else {
        // Whole tile rows, as many as the cap holds and at least one: every band is a fresh
        // codec that parses the main header again, which costs OpenJPEG memory and time for
        // every tile of the grid, so a band per tile row would make a tall read quadratic.
        const std::int64_t tileRow =
            (std::max<std::int64_t>(row * fy, siz.tileY0) - siz.tileY0) / siz.tileHeight;
        // Example: tileY0 0, tileHeight 256, fy 1, row 0: rowsFit 600 gives fitting 2, so the band
        // ends at grid row 512; rowsFit 100 gives fitting 0 and the band still takes tile row 0,
        // ending at 256.
        const std::int64_t fitting = ((row + rowsFit) * fy - siz.tileY0) / siz.tileHeight;
        gridY1 = std::min<std::int64_t>(siz.height, siz.tileY0 + std::max(tileRow + 1, fitting) *
                                                                     std::int64_t(siz.tileHeight));
        // Back from the grid to component rows, rounding up, and no further than the region.
        band->y1 = std::min(regionEnd, ceilDiv(gridY1, fy));
    }
    // A decoder that cannot decode again is replaced by a fresh one for this band.
    if (m_decoder && !m_decoder->reusable())
        m_decoder.reset();
    if (!m_decoder)
        m_decoder = std::make_unique<OpjDecoder>(*m_codestream);
    const std::int64_t gx0 = std::max<std::int64_t>(m_region.x * fx, siz.x0);
    const std::int64_t gx1 = std::min<std::int64_t>((m_region.x + m_region.width) * fx, siz.width);
    const std::int64_t gy0 = std::max<std::int64_t>(band->y0 * fy, siz.y0);
    // Clamped to gridY1 so that a band of a tiled image stops at its last tile row.
    const std::int64_t gy1 = std::min<std::int64_t>(band->y1 * fy, gridY1);
    // The old band is dropped before the decode, so no band points at an image from an earlier
    // decode while this one runs.
    m_band.reset();
    band->image = &m_decoder->decode({gx0, gy0, gx1 - gx0, gy1 - gy0});
    ++m_bandsDecoded;
    m_band = std::move(band);
    return *m_band;
}

template <class Put>
bool StripeDecompressor::pull(const int* heights, Put&& put) {
    if (m_codestream == nullptr)
        reportError("a stripe pulled before the decompressor started");
    const std::int64_t regionEnd = m_region.y + m_region.height;
    // heights[0] sets how many rows the stripe takes; a component with a smaller height is skipped
    // for the rows past it.
    const std::int64_t rows = std::min<std::int64_t>(heights[0], regionEnd - m_nextRow);
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t row = m_nextRow + r;
        // A stripe may cross a band's end; the next band is decoded on the way.
        const Band& band = bandOf(row);
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            if (r >= heights[i])
                continue;
            const opj_image_comp_t& comp =
                band.image->comps[m_decoder->decodedIndex(m_components[i])];
            // OpenJPEG keeps a component's origin at full resolution.
            const std::int64_t f = std::int64_t(1) << comp.factor;
            // Example: factor 1 and comp.y0 5 put the component's first row at 3, so region row 4
            // is row 1 of the data.
            const std::int64_t y = row - ceilDiv(comp.y0, f);
            const std::int64_t x = m_region.x - ceilDiv(comp.x0, f);
            if (y < 0 || y >= std::int64_t(comp.h) || x < 0 ||
                x + m_region.width > std::int64_t(comp.w))
                reportError("OpenJPEG decoded another area than was asked");
            // Hands over the start of the row; the callback reads m_region.width samples from it.
            put(i, r, comp.data + y * std::int64_t(comp.w) + x, int(comp.prec), comp.sgnd != 0);
        }
    }
    m_nextRow += rows;
    // True while rows of the region remain after this stripe.
    return m_nextRow < regionEnd;
}

bool StripeDecompressor::pullStripe(std::uint8_t* const* buffers, const int* heights,
                                    const int* rowGaps) {
    const std::int64_t width = m_region.width;
    return pull(heights, [&](std::size_t i, std::int64_t r, const OPJ_INT32* samples, int precision,
                             bool isSigned) {
        // Signed samples move up by half their range: at precision 8, -128 becomes 0. Precisions
        // above 8 are clamped to 0-255, not scaled.
        const int offset = isSigned ? 1 << (precision - 1) : 0;
        std::uint8_t* out = buffers[i] + r * rowGaps[i];
        for (std::int64_t x = 0; x < width; ++x)
            out[x] = std::uint8_t(std::clamp(samples[x] + offset, 0, 255));
    });
}

bool StripeDecompressor::pullStripe(std::int16_t* const* buffers, const int* heights,
                                    const int* rowGaps, const bool* isSigned) {
    const std::int64_t width = m_region.width;
    return pull(heights, [&](std::size_t i, std::int64_t r, const OPJ_INT32* samples, int, bool) {
        std::int16_t* out = buffers[i] + r * rowGaps[i];
        // Signed targets keep the sign within int16; unsigned ones are clamped to 0-65535 and
        // stored as that bit pattern.
        if (isSigned[i]) {
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = std::int16_t(std::clamp(samples[x], -32768, 32767));
        } else {
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = std::int16_t(std::uint16_t(std::clamp(samples[x], 0, 65535)));
        }
    });
}

bool StripeDecompressor::finish() {
    m_band.reset();
    m_decoder.reset();
    // True only when a start came before; pulls after this report an error until the next start.
    const bool started = m_codestream != nullptr;
    m_codestream = nullptr;
    return started;
}

} // namespace Parvix::jp2kit
