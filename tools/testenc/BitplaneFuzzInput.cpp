/*
 * Serialises coded bands into the input of the bit-plane fuzz target and builds named seed inputs
 * from random blocks. bitplaneFuzzSeeds encodes each seed's bands with encodeBitplanes and hands
 * them to bitplaneFuzzInput. That function writes the fixed header, then every band's two plane
 * masks, then the length-prefixed bytes of every present plane, band by band and plane by plane.
 */
#include "BitplaneFuzzInput.h"

#include <random>

namespace Parvix::testenc {

namespace {

// Big-endian: most significant byte first.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

} // namespace

std::vector<std::uint8_t> bitplaneFuzzInput(std::uint32_t w, std::uint32_t h, unsigned subband,
                                            const Region& region, bool midpoint,
                                            const std::vector<CodedBand>& bands) {
    // Each field is one byte, so sizes are stored minus one (1 to 256), and only the low eight
    // bits of region coordinates are kept.
    std::vector<std::uint8_t> out = {
        std::uint8_t(w - 1),     std::uint8_t(h - 1),
        std::uint8_t(subband),   std::uint8_t(region.x0),
        std::uint8_t(region.x1), std::uint8_t(region.y0),
        std::uint8_t(region.y1), std::uint8_t((midpoint ? 1 : 0) | (bands.size() > 1 ? 2 : 0))};
    for (const CodedBand& band : bands) {
        std::uint32_t present = 0;
        std::uint32_t raw = 0;
        for (unsigned j = 0; j < 32; ++j) {
            if (band.planes[j].present)
                present |= 1u << j;
            if (band.planes[j].raw)
                raw |= 1u << j;
        }
        put32(out, present);
        put32(out, raw);
    }
    // All masks precede any plane data, and the data follows the same band order.
    for (const CodedBand& band : bands)
        for (const CodedPlane& plane : band.planes) {
            if (!plane.present)
                continue;
            out.push_back(std::uint8_t(plane.data.size() >> 8));
            out.push_back(std::uint8_t(plane.data.size()));
            out.insert(out.end(), plane.data.begin(), plane.data.end());
        }
    return out;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bitplaneFuzzSeeds() {
    struct Seed {
        const char* name;
        std::uint32_t w, h;
        unsigned subband;
        Region region;
        PlanePolicy policy;
        int bands;
    };
    const Seed seeds[] = {
        {"coded_ll_16x16", 16, 16, 0, {0, 15, 0, 15}, PlanePolicy::AllCoded, 1},
        {"raw_hl_5x3", 5, 3, 2, {0, 4, 0, 2}, PlanePolicy::AllRaw, 1},
        {"alternating_lh_9x9_crop", 9, 9, 3, {2, 6, 1, 7}, PlanePolicy::Alternating, 2},
        {"raw_then_coded_hh_12x7", 12, 7, 4, {0, 11, 0, 6}, PlanePolicy::RawThenCoded, 2},
        {"coded_1x1", 1, 1, 1, {0, 0, 0, 0}, PlanePolicy::AllCoded, 1},
    };
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    // A fixed generator seed makes the seed inputs the same on every run.
    std::mt19937 random(5);
    for (const Seed& seed : seeds) {
        std::vector<CodedBand> bands;
        for (int b = 0; b < seed.bands; ++b) {
            std::vector<std::int32_t> values(std::size_t(seed.w) * seed.h);
            // About one value in three is non-zero, drawn from −1000 to 1000.
            for (auto& v : values)
                v = random() % 3 == 0 ? std::int32_t(random() % 2001) - 1000 : 0;
            // Makes the first coefficient non-zero and different in a seed's two bands.
            values[0] = 1000 + b;
            // lastPlane 31 codes down to the lowest magnitude bit.
            bands.push_back(encodeBitplanes(values, seed.w, seed.h, seed.subband, seed.region, 31,
                                            seed.policy));
        }
        // Every seed sets the midpoint flag.
        out.emplace_back(seed.name,
                         bitplaneFuzzInput(seed.w, seed.h, seed.subband, seed.region, true, bands));
    }
    return out;
}

} // namespace Parvix::testenc
