#include "platform/jp2kit/JpipWindowBins_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/JpipLayout_internal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Parvix::jp2kit {
namespace {

using syntax::ceilDiv;

// The bins and grid cells one check may walk.
constexpr std::int64_t kMostSteps = std::int64_t(1) << 22;

// a * num / den, rounded down or up; num and den are below 2^33 and a below 2^34.
std::int64_t scaledFraction(std::int64_t a, std::int64_t num, std::int64_t den, bool up) {
    const __int128 product = static_cast<__int128>(a) * num;
    const __int128 quotient = product / den;
    return std::int64_t(up && quotient * den != product ? quotient + 1 : quotient);
}

// Sample `at` of a resolution `f` times coarser than the reference grid, from the resolution's
// origin, where it lies on the grid, kept within [lo, hi].
std::int64_t onGrid(std::int64_t origin, std::int64_t at, std::int64_t f, std::int64_t lo,
                    std::int64_t hi) {
    const __int128 grid = (static_cast<__int128>(origin) + at) * f;
    return std::int64_t(std::clamp<__int128>(grid, lo, hi));
}

// The samples [lo, hi) of the reference grid at a resolution `scale` times coarser, of a
// component sampled every `d`, within [first, end). A region narrower than one coarse sample
// still needs the sample it lies in: without it, nothing of the region decodes.
std::pair<std::int64_t, std::int64_t> coarseSpan(std::int64_t lo, std::int64_t hi, std::int64_t d,
                                                 std::int64_t scale, std::int64_t first,
                                                 std::int64_t end) {
    const std::int64_t last = ceilDiv(ceilDiv(hi, d), scale);
    const std::int64_t start = std::min(ceilDiv(ceilDiv(lo, d), scale), last - 1);
    return {std::max(start, first), std::min(last, end)};
}

bool holdsWhole(const JpipDataBinCache& cache, int klass, std::uint64_t id) {
    return cache.binState(klass, id).second;
}

class WindowWalk {
public:
    WindowWalk(const JpipDataBinCache& cache, const JpipLayout& layout)
        : m_cache(cache), m_layout(layout) {}

    // The answer of jpipHoldsWindow for the region [x0, x1) x [y0, y1) of the reference grid at
    // `reduction` levels below full resolution.
    bool holds(const JpipRect& region, int reduction, bool wholeTiles) {
        const SizInfo& s = m_layout.siz;
        const std::int64_t across = s.tilesAcross();
        const std::int64_t first = std::max<std::int64_t>((region.x0 - s.tileX0) / s.tileWidth, 0);
        const std::int64_t last =
            std::min<std::int64_t>((region.x1 - 1 - s.tileX0) / s.tileWidth, across - 1);
        const std::int64_t top = std::max<std::int64_t>((region.y0 - s.tileY0) / s.tileHeight, 0);
        const std::int64_t bottom = std::min<std::int64_t>(
            (region.y1 - 1 - s.tileY0) / s.tileHeight, std::int64_t(s.tilesDown()) - 1);
        for (std::int64_t q = top; q <= bottom; ++q)
            for (std::int64_t p = first; p <= last; ++p) {
                const auto t = std::uint64_t(q * across + p);
                if (!step())
                    return true;
                if (wholeTiles) {
                    if (!holdsWhole(m_cache, JpipClass::Tile, t))
                        return false;
                    continue;
                }
                if (!holdsWhole(m_cache, JpipClass::TileHeader, t))
                    return false;
                for (std::size_t c = 0; c < m_layout.components.size(); ++c)
                    if (!holdsPrecincts(t, int(c), region, reduction))
                        return false;
                if (m_steps > kMostSteps)
                    return true;
            }
        return true;
    }

private:
    bool step() { return ++m_steps <= kMostSteps; }

    // False when a precinct of the tile-component that the region needs is not whole.
    bool holdsPrecincts(std::uint64_t t, int c, const JpipRect& region, int reduction) {
        const JpipRect tile = tileRect(m_layout, t);
        const SizInfo::Component& k = m_layout.siz.components[std::size_t(c)];
        const int levels = m_layout.components[std::size_t(c)].levels;
        // The precincts of the resolutions before, which their numbering counts first.
        std::uint64_t sequence = 0;
        for (int r = 0; r <= std::max(0, levels - reduction); ++r) {
            if (!step())
                return true;
            const JpipResolution res = resolutionOf(m_layout, tile, c, r);
            const std::int64_t scale = std::int64_t(1) << (levels - r);
            const auto [x0, x1] =
                coarseSpan(region.x0, region.x1, k.dx, scale, res.rect.x0, res.rect.x1);
            const auto [y0, y1] =
                coarseSpan(region.y0, region.y1, k.dy, scale, res.rect.y0, res.rect.y1);
            for (std::int64_t py = (y0 >> res.ppy) - (res.rect.y0 >> res.ppy);
                 y1 > y0 && py <= ((y1 - 1) >> res.ppy) - (res.rect.y0 >> res.ppy); ++py)
                for (std::int64_t px = (x0 >> res.ppx) - (res.rect.x0 >> res.ppx);
                     x1 > x0 && px <= ((x1 - 1) >> res.ppx) - (res.rect.x0 >> res.ppx); ++px) {
                    if (!step())
                        return true;
                    const auto index = std::uint64_t(py * res.precinctsAcross + px);
                    if (!holdsWhole(m_cache, JpipClass::Precinct,
                                    precinctBinId(m_layout, t, std::uint64_t(c), sequence + index)))
                        return false;
                }
            sequence += std::uint64_t(res.precincts());
        }
        return true;
    }

    const JpipDataBinCache& m_cache;
    const JpipLayout& m_layout;
    std::int64_t m_steps = 0;
};

} // namespace

bool jpipHoldsWindow(const JpipDataBinCache& cache, const JpipWindow& window) {
    const JpipBinSnapshot main = cache.snapshot(JpipClass::MainHeader);
    const JpipBin* header = main.find(JpipClass::MainHeader, 0);
    if (header == nullptr || !header->complete)
        return false;
    const std::optional<JpipLayout> layout = readJpipLayout(header->bytes);
    if (!layout || window.fullWidth <= 0 || window.fullHeight <= 0 || window.width <= 0 ||
        window.height <= 0)
        return true;
    const SizInfo& s = layout->siz;
    int fewest = syntax::kMaxLevels;
    for (const JpipComponentStyle& style : layout->components)
        fewest = std::min(fewest, style.levels);
    const auto sizeAt = [&s](int d) {
        const std::int64_t f = std::int64_t(1) << d;
        return std::pair{ceilDiv(s.width, f) - ceilDiv(s.x0, f),
                         ceilDiv(s.height, f) - ceilDiv(s.y0, f)};
    };
    int reduction = fewest;
    for (int d = 0; d <= fewest; ++d) {
        const auto [w, h] = sizeAt(d);
        if (w <= window.fullWidth && h <= window.fullHeight) {
            reduction = d;
            break;
        }
    }
    const auto [actualWidth, actualHeight] = sizeAt(reduction);
    const std::int64_t f = std::int64_t(1) << reduction;
    const std::int64_t originX = ceilDiv(s.x0, f);
    const std::int64_t originY = ceilDiv(s.y0, f);
    JpipRect region;
    region.x0 = onGrid(originX, scaledFraction(window.x, actualWidth, window.fullWidth, false), f,
                       s.x0, s.width);
    region.y0 = onGrid(originY, scaledFraction(window.y, actualHeight, window.fullHeight, false), f,
                       s.y0, s.height);
    region.x1 = onGrid(originX,
                       scaledFraction(window.x + window.width, actualWidth, window.fullWidth, true),
                       f, s.x0, s.width);
    region.y1 = onGrid(
        originY, scaledFraction(window.y + window.height, actualHeight, window.fullHeight, true), f,
        s.y0, s.height);
    if (region.x1 <= region.x0 || region.y1 <= region.y0)
        return true;
    // As the codestream is rebuilt: from whole tiles when the stream brought only those.
    const bool wholeTiles = cache.holdsClass(JpipClass::Tile) &&
                            !cache.holdsClass(JpipClass::Precinct) &&
                            !cache.holdsClass(JpipClass::TileHeader);
    return WindowWalk(cache, *layout).holds(region, reduction, wholeTiles);
}

} // namespace Parvix::jp2kit
