/*
 * Encodes a source image into an EncodedImage for tests. encodeImage checks options and samples,
 * orders the subblocks, and takes each band through analyse53. When the chosen transform code asks
 * for it, the bands then go through the colour transform across bands 0 to 2, and the header
 * record is built. codeSubblocks bit-plane codes every subblock of the order for every band,
 * limited to the region the crop needs and enciphered on locked levels, and planesetLayout with
 * planesetPayload packs the descriptors. The steps fill out's order, coefficients and descriptors
 * in turn, each reading what the earlier ones filled.
 */
#include "testenc/ImageEncoder.h"

#include "testenc/ColorTransform.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Parvix::testenc {

namespace {

// Throws std::invalid_argument naming the rule that failed.
void require(bool condition, const char* what) {
    if (!condition)
        throw std::invalid_argument(what);
}

// Drops the two lowest magnitude bits: details a decoder cannot tell from the exact ones by
// looking at one level alone.
std::int32_t coarsened(std::int32_t v) {
    // The sign is kept: 6 becomes 4 and −7 becomes −4.
    const std::int32_t magnitude = (v < 0 ? -v : v) & ~3;
    return v < 0 ? -magnitude : magnitude;
}

// Codes 5 to 10 have fixed ranges, and code 10 stops at −(2^31 − 1). Code 13 takes the smallest
// and largest sample over all bands, and any other code throws.
std::pair<std::int32_t, std::int32_t> typeRange(std::uint8_t code, const SourceImage& source) {
    switch (code) {
    case 5:
        return {0, 255};
    case 6:
        return {-128, 127};
    case 7:
        return {0, 65535};
    case 8:
        return {-32768, 32767};
    case 9:
        return {0, std::numeric_limits<std::int32_t>::max()};
    case 10:
        return {std::numeric_limits<std::int32_t>::min() + 1,
                std::numeric_limits<std::int32_t>::max()};
    case 13: {
        std::int32_t lo = std::numeric_limits<std::int32_t>::max();
        std::int32_t hi = std::numeric_limits<std::int32_t>::min();
        for (const Plane& p : source.bands)
            for (const std::int32_t v : p.samples) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return {lo, hi};
    }
    default:
        throw std::invalid_argument("sample code 5 to 10 or 13");
    }
}

// Colour codes by band count; any count other than 1, 3 or 4 gets 5.
std::uint8_t defaultColourCode(std::size_t bands) {
    switch (bands) {
    case 1:
        return 1;
    case 3:
        return 10;
    case 4:
        return 74;
    default:
        return 5;
    }
}

// Shifts far beyond any coordinate give what an infinitely wide register would.
std::int64_t shiftDown(std::int64_t v, int t) {
    // Shifting an int64 by 64 or more is undefined, hence the cutoff; below it, >> floors negative
    // values.
    return t >= 62 ? (v < 0 ? -1 : 0) : v >> t;
}

// The coefficient range of subband extent `extent` that pixels a..b at t levels above it need.
std::pair<std::int64_t, std::int64_t> project(int t, bool high, std::int64_t extent, std::int64_t a,
                                              std::int64_t b) {
    // With no levels the pixels are the coefficients. Example with t = 1, extent 20 and pixels
    // 4..9: a low band gives 2..min(5, 9) = 2..5, and a high band gives 1..min(5, (20 − 1 − 1) >>
    // 1) = 1..5.
    if (t == 0)
        return {a, b};
    const std::int64_t first = std::max<std::int64_t>(shiftDown(a, t) - (high ? 1 : 0), 0);
    // The checked crop has a ≤ b, so b = 0 means a = 0 too, leaving coefficient 0 alone.
    if (b == 0)
        return {first, 0};
    const std::int64_t half = high ? (t >= 62 ? extent : std::int64_t{1} << (t - 1)) : 0;
    return {first, std::min(shiftDown(b - 1, t) + 1, shiftDown(extent - half - 1, t))};
}

// The size after shift levels, rounded up: 13 at shift 2 gives 4, and from shift 62 on every
// positive size gives 1.
std::int64_t ceilShift(std::int64_t size, int shift) {
    return shift >= 62 ? 1 : (size + (std::int64_t{1} << shift) - 1) >> shift;
}

// Forward colour transform on the coefficients of bands 0 to 2, subband by subband.
void forwardColourTransform(std::vector<std::vector<Plane>>& bands) {
    // The three bands share subband sizes, being analysed from same-sized planes; index i of each
    // subband forms one triple.
    for (std::size_t s = 0; s < bands[0].size(); ++s)
        for (std::size_t i = 0; i < bands[0][s].samples.size(); ++i) {
            const Triple coded = forwardColor(
                {bands[0][s].samples[i], bands[1][s].samples[i], bands[2][s].samples[i]});
            for (std::size_t c = 0; c < 3; ++c) {
                // −2^31 is excluded as well, matching what the bit-plane coder accepts.
                require(coded[c] > std::numeric_limits<std::int32_t>::min() &&
                            coded[c] <= std::numeric_limits<std::int32_t>::max(),
                        "colour-transformed coefficients beyond 32 bits");
                bands[c][s].samples[i] = std::int32_t(coded[c]);
            }
        }
}

} // namespace

// Without coarsening, or with fewer than two levels, the result is forward53's output unchanged.
std::vector<Plane> analyse53(const Plane& band, int levels, bool coarsen) {
    std::vector<Plane> bands = forward53(band, levels);
    if (!coarsen || levels < 2)
        return bands;
    // lows[r] is the low band at resolution r; step r's details come from lows[r] alone.
    std::vector<Plane> lows(std::size_t(levels) + 1);
    lows[std::size_t(levels)] = band;
    for (int r = levels; r >= 1; --r)
        lows[std::size_t(r - 1)] = forward53(lows[std::size_t(r)], 1)[0];
    // For each l from 1 to levels − 1, subbands 4l − 2 to 4l are coarsened in place. One inverse53
    // step then rebuilds a level from the exact lows[l − 1], a zero plane the size of subband 4l −
    // 3 and those coarsened details. Subband 4l + 1 is overwritten with lows[l] minus that
    // rebuild. Example: with three levels, l = 1 coarsens 2 to 4 and writes 5, and l = 2 coarsens
    // 6 to 8 and writes 9.
    for (int l = 1; l < levels; ++l) {
        const auto k = std::size_t(4 * l);
        std::vector<Plane> step = {lows[std::size_t(l - 1)],
                                   Plane(bands[k - 3].width, bands[k - 3].height)};
        for (std::size_t d = k - 2; d <= k; ++d) {
            for (std::int32_t& v : bands[d].samples)
                v = coarsened(v);
            step.push_back(bands[d]);
        }
        const Plane synthesised = inverse53(step, 1, 1);
        Plane& correction = bands[k + 1];
        for (std::size_t i = 0; i < correction.samples.size(); ++i)
            correction.samples[i] = std::int32_t(std::int64_t(lows[std::size_t(l)].samples[i]) -
                                                 synthesised.samples[i]);
    }
    return bands;
}

Region codedRegion(std::uint32_t width, std::uint32_t height, int levels, std::uint32_t subblock,
                   const Crop& crop, std::uint8_t subband, std::uint32_t row, std::uint32_t column,
                   const SubbandShape& shape) {
    // Subband 0 sits at the level of subbands 1 to 4. t counts the levels down from the cropped
    // image's full resolution: with 3 levels, subband 6 and no shift, t = 2.
    const int s = subband == 0 ? 1 : subband;
    const int t = levels - (s - 1) / 4 - crop.levelShift;
    Region region; // empty
    // Bands finer than the cropped image's full resolution are never decoded.
    if (t < 0)
        return region;
    // Even subbands are high in x, and subbands with bit 1 of s − 1 set are high in y: subband 2
    // is high in x, 3 in y, and 4 in both.
    const auto [fx, lx] =
        project(t, s % 2 == 0, ceilShift(width, crop.levelShift), crop.x0, crop.x1);
    const auto [fy, ly] =
        project(t, ((s - 1) & 2) != 0, ceilShift(height, crop.levelShift), crop.y0, crop.y1);
    // The needed range is clipped to this subblock, itself clipped at the subband's edge, and made
    // local. Example: subblock 8, column 1, needed x 5..12 and subband width 14 give w = 6 and
    // region x 0..4.
    const std::int64_t ox = std::int64_t(column) * subblock;
    const std::int64_t oy = std::int64_t(row) * subblock;
    const std::int64_t w = std::min<std::int64_t>(subblock, shape.width - ox);
    const std::int64_t h = std::min<std::int64_t>(subblock, shape.height - oy);
    const std::int64_t x0 = std::max<std::int64_t>(fx - ox, 0);
    const std::int64_t x1 = std::min<std::int64_t>(lx - ox, w - 1);
    const std::int64_t y0 = std::max<std::int64_t>(fy - oy, 0);
    const std::int64_t y1 = std::min<std::int64_t>(ly - oy, h - 1);
    // Without overlap the region stays empty, and encodeBitplanes then codes nothing.
    if (x1 < x0 || y1 < y0)
        return region;
    return {std::int32_t(x0), std::int32_t(x1), std::int32_t(y0), std::int32_t(y1)};
}

int lockKeyIndex(const LockRecipe& lock, std::uint8_t subband) {
    // Kind 1 uses key 0 for every subband.
    if (lock.kind == 1)
        return 0;
    // Levels finer than the base are open: a negative difference never wraps round to a key.
    int index = lock.base - (subband + 3) / 4;
    // (subband + 3) / 4 above is 0 for subband 0, 1 for subbands 1 to 4, and 2 for 5 to 8.
    if (index < 0)
        return -1;
    // At non-zero indices the first subband of each group of four takes the next key: base 3 gives
    // subband 5 key 2 and subband 6 key 1.
    if (index != 0 && subband % 4 == 1)
        ++index;
    // −1 leaves the subband's records unenciphered, as it does for indices past top.
    return index > lock.top ? -1 : index;
}

namespace {

// Throws at the first broken rule, in the order listed.
void checkOptions(const SourceImage& source, const EncodeOptions& o, const Crop& crop) {
    require(!source.bands.empty() && source.bands.size() <= 0xFFFF, "1 to 65535 bands");
    for (const Plane& p : source.bands)
        require(p.width == source.width && p.height == source.height, "bands of the image's size");
    require(o.levels >= 0 && o.levels <= 31, "0 to 31 levels");
    require(o.subblock >= 1, "a subblock size of 1 or more");
    require(o.layout == kLayoutInterleaved || o.layout == kLayoutDataFirst ||
                o.layout == kLayoutRasterBlock,
            "layout 0, 2 or 3");
    require(o.minor <= 1, "minor version 0 or 1");
    require(o.lengthWidth == 1 || o.lengthWidth == 2 || o.lengthWidth == 4 || o.lengthWidth == 8,
            "a length field of 1, 2, 4 or 8 bytes");
    // Sections count their offsets like the 8-byte data-first offset; the older 4-byte form has
    // no raster-block reading to follow.
    require(o.layout != kLayoutRasterBlock || o.minor == 1, "raster-block needs minor version 1");
    require(!o.lock || o.lock->kind == 1 || o.lock->kind == 2, "image or scale locks");
    require(o.keyIndexWidth == 0 ||
                (o.lock && (o.keyIndexWidth == 1 || o.keyIndexWidth == 2 || o.keyIndexWidth == 4)),
            "a key-index width of 1, 2 or 4 for a locked image");
    // The crop is checked against the image size at the crop's level, rounded up.
    require(crop.levelShift <= o.levels, "a level shift within the levels");
    require(crop.x0 <= crop.x1 && crop.x1 < ceilShift(source.width, crop.levelShift) &&
                crop.y0 <= crop.y1 && crop.y1 < ceilShift(source.height, crop.levelShift),
            "a crop inside the stored image at its level");
}

// Per band the subbands as coded: analysis, then the colour transform across bands 0 to 2.
std::vector<std::vector<Plane>> codedCoefficients(const SourceImage& source, const EncodeOptions& o,
                                                  bool transformed) {
    std::vector<std::vector<Plane>> out;
    // The round-trip check below runs only for the 32-bit sample codes 9 and 10.
    const bool wide32 = o.sampleCode == 9 || o.sampleCode == 10;
    for (const Plane& p : source.bands) {
        out.push_back(analyse53(p, o.levels, o.coarsen));
        // Lifting saturates at 32 bits: samples that large would not come back.
        if (wide32)
            require(inverse53(out.back(), o.levels, o.levels) == p,
                    "samples too large for 32-bit coefficients");
    }
    require(!transformed || source.bands.size() >= 3, "the colour transform needs three bands");
    if (transformed)
        forwardColourTransform(out);
    // Checked on every band, whether transformed or not.
    for (const auto& band : out)
        for (const Plane& p : band)
            for (const std::int32_t v : p.samples)
                require(v != std::numeric_limits<std::int32_t>::min(), "coefficient -2^31");
    return out;
}

ImageRecord headerRecord(const SourceImage& source, const EncodeOptions& o,
                         std::pair<std::int32_t, std::int32_t> range, std::uint8_t p2) {
    const std::size_t bandCount = source.bands.size();
    ImageRecord r;
    r.width = source.width;
    r.height = source.height;
    r.levels = std::uint8_t(o.levels);
    r.bands = std::uint16_t(bandCount);
    // Always one plane.
    r.planes = 1;
    r.subblock = o.subblock;
    r.sampleCode = o.sampleCode;
    r.rangeMin = range.first;
    r.rangeMax = range.second;
    // Colour code 0 asks for the default by band count.
    r.colourCode = o.colourCode != 0 ? o.colourCode : defaultColourCode(bandCount);
    r.p2 = p2;
    r.distortion = o.distortion;
    r.locked = o.lock.has_value();
    r.keyIndexWidth = o.keyIndexWidth;
    if (o.crop) {
        r.crop = std::array<std::uint32_t, 4>{o.crop->x0, o.crop->y0, o.crop->x1, o.crop->y1};
        r.levelShift = o.crop->levelShift;
    }
    r.perBand = o.perBand;
    // Sample code 13 gets scale 1 and offset 0 per band when none are given; a given list must
    // have exactly one entry per band.
    if (o.sampleCode == 13 && r.perBand.empty())
        r.perBand.assign(bandCount, {1.0f, 0.0f});
    require(r.perBand.empty() || r.perBand.size() == bandCount, "one scale and offset per band");
    return r;
}

// Every descriptor's record in the order's sequence; answers where each subblock's run begins.
std::vector<std::uint64_t> codeSubblocks(EncodedImage& out, const SourceImage& source,
                                         const EncodeOptions& o, const Crop& crop) {
    // Each subblock gets exactly 32 descriptors per band, one per plane and empty for absent
    // planes, so the reserve is exact and starts[i] = i × bands × 32.
    const std::vector<SubbandShape> shapes =
        subbandShapes(source.width, source.height, o.levels, o.subblock);
    const std::size_t bandCount = source.bands.size();
    std::vector<std::uint64_t> starts;
    out.descriptors.reserve(out.order.size() * bandCount * 32);
    std::vector<std::int32_t> values;
    for (const SubblockRef& ref : out.order) {
        starts.push_back(out.descriptors.size());
        const SubbandShape& shape = shapes[ref.subband];
        const std::uint32_t row = ref.index / shape.columns;
        const std::uint32_t column = ref.index % shape.columns;
        // The subblock's top-left corner in the subband, with its size clipped at the subband's
        // right and bottom edges.
        const std::uint32_t x0 = column * o.subblock;
        const std::uint32_t y0 = row * o.subblock;
        const std::uint32_t w = std::min<std::uint32_t>(o.subblock, shape.width - x0);
        const std::uint32_t h = std::min<std::uint32_t>(o.subblock, shape.height - y0);
        // The region depends only on the subblock, so every band shares it.
        const Region region = codedRegion(source.width, source.height, o.levels, o.subblock, crop,
                                          ref.subband, row, column, shape);
        // −1 means no lock, or a level without a key.
        const int key = o.lock ? lockKeyIndex(*o.lock, ref.subband) : -1;
        for (std::size_t b = 0; b < bandCount; ++b) {
            const Plane& plane = out.coefficients[b][ref.subband];
            values.assign(std::size_t(w) * h, 0);
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    values[std::size_t(y) * w + x] = plane.at(x0 + x, y0 + y);
            const CodedBand coded =
                encodeBitplanes(values, w, h, ref.subband, region, o.lastPlane, o.policy);
            for (const CodedPlane& p : coded.planes) {
                if (!p.present) {
                    out.descriptors.emplace_back();
                    continue;
                }
                // Per-plane distortion is kept only when the options ask for it.
                Record record{p.raw, p.data, o.distortion ? p.distortion : std::uint16_t(0), 0};
                // Empty records stay plain, and keys.at throws for a key index past the end of the
                // list.
                if (key >= 0 && !record.data.empty())
                    record.data = encipherRecord(o.lock->keys.at(std::size_t(key)),
                                                 o.lock->oldLayout, record.data);
                out.descriptors.emplace_back(std::move(record));
            }
        }
    }
    return starts;
}

PlanesetLayout planesetLayout(const EncodeOptions& o, const std::vector<std::uint64_t>& starts,
                              std::uint64_t packetHeaderSize) {
    PlanesetLayout layout;
    layout.orderingKind = o.ordering;
    layout.layout = o.layout;
    // Minor version 1 selects wide varints and 8-byte offsets; minor 0 selects 4-byte offsets.
    layout.wideVarints = o.minor == 1;
    layout.offsetBytes = o.minor == 1 ? 8 : 4;
    layout.packetHeaderSize = packetHeaderSize;
    layout.distortion = o.distortion;
    layout.keyIndexWidth = o.keyIndexWidth;
    if (o.layout == kLayoutRasterBlock) {
        const std::uint64_t count = starts.size();
        // Section i starts at subblock i × count / sections: 10 subblocks in 3 sections start at
        // subblocks 0, 3 and 6, and the layout stores those subblocks' descriptor indices.
        const std::uint64_t sections = std::clamp<std::uint64_t>(o.sections, 1, count);
        for (std::uint64_t i = 0; i < sections; ++i)
            layout.sectionStarts.push_back(starts[std::size_t(i * count / sections)]);
    }
    return layout;
}

} // namespace

EncodedImage encodeImage(const SourceImage& source, const EncodeOptions& o) {
    // No crop means the whole image at level shift 0.
    const Crop crop = o.crop.value_or(Crop{0, 0, source.width - 1, source.height - 1, 0});
    checkOptions(source, o, crop);
    // value_or evaluates typeRange even when a range is given, so the sample code must still be 5
    // to 10 or 13.
    const auto range = o.range.value_or(typeRange(o.sampleCode, source));
    for (const Plane& p : source.bands)
        for (const std::int32_t v : p.samples)
            require(v >= range.first && v <= range.second, "samples within the dynamic range");
    // The default transform code is 4 for three or more bands, else 254; codes 4, 7, 10 and 13
    // turn the colour transform on.
    const std::uint8_t p2 = o.colourTransform.value_or(source.bands.size() >= 3 ? 4 : 254);

    EncodedImage out;
    out.order = subblockOrder(source.width, source.height, o.levels, o.subblock, o.ordering);
    out.coefficients = codedCoefficients(source, o, p2 == 4 || p2 == 7 || p2 == 10 || p2 == 13);
    // A claimed range goes into the header only; the samples were checked against the real range.
    out.record = headerRecord(source, o, o.claimedRange.value_or(range), p2);
    out.lock = o.lock;
    // Needs out.order and out.coefficients already in place.
    const std::vector<std::uint64_t> starts = codeSubblocks(out, source, o, crop);
    out.planesetHeader = typed(4, 0, 1);
    out.planesetHeader.version2 = o.minor;
    out.planesetHeader.lengthWidth = o.lengthWidth;
    // Every image id takes the 4-byte field, so the size that the older 4-byte data-first offset
    // counts is known before the container gives the image its id.
    out.planeset = planesetPayload(out.descriptors, 0,
                                   planesetLayout(o, starts, headerSize(out.planesetHeader)));
    // The payload size must fit the length field: with 2 bytes it must stay under 65536.
    require(o.lengthWidth == 8 || out.planeset.size() >> (8 * o.lengthWidth) == 0,
            "a planeset that its length field holds");
    return out;
}

} // namespace Parvix::testenc
