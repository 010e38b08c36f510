#pragma once

#include "platform/jp2kit/CodestreamHeader_internal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Parvix::jp2kit {

// The coding style of one component, from the main header's COD and COC segments.
struct JpipComponentStyle {
    int levels = 0;
    int blockWidthExponent = 6;
    int blockHeightExponent = 6;
    int blockStyle = 0;
    // Per resolution, coarsest first: precinct width and height exponents.
    std::vector<std::pair<int, int>> precincts;
};

// What the rebuild needs of a main header: the grid, the layers and each component's style.
struct JpipLayout {
    SizInfo siz;
    int layers = 1;
    // The progression order: 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL.
    int order = 0;
    bool eph = false;
    std::vector<JpipComponentStyle> components;

    std::uint64_t tiles() const { return std::uint64_t(siz.tilesAcross()) * siz.tilesDown(); }
};

// The in-class id of the precinct data-bin of tile `tile` and component `component` whose
// sequence number, counted across the tile-component's resolutions, is `sequence`.
inline std::uint64_t precinctBinId(const JpipLayout& layout, std::uint64_t tile,
                                   std::uint64_t component, std::uint64_t sequence) {
    return tile + (component + sequence * layout.components.size()) * layout.tiles();
}

// A rectangle [x0, x1) x [y0, y1).
struct JpipRect {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};

// One resolution of one tile-component: its extent and its precinct grid.
struct JpipResolution {
    JpipRect rect;
    int ppx = 15;
    int ppy = 15;
    std::int64_t precinctsAcross = 0;
    std::int64_t precinctsDown = 0;
    // Saturates at 2^40: no cache could hold that many.
    std::int64_t precincts() const {
        constexpr std::int64_t most = std::int64_t(1) << 40;
        if (precinctsAcross > 0 && precinctsDown > most / precinctsAcross)
            return most;
        return precinctsAcross * precinctsDown;
    }
};

// Reads a main header's SIZ, COD and COC segments (the bytes from SOC up to the first tile-part);
// none when they are missing or cannot be.
std::optional<JpipLayout> readJpipLayout(std::span<const std::uint8_t> mainHeader);

// The tile's extent on the reference grid.
JpipRect tileRect(const JpipLayout& layout, std::uint64_t tile);
JpipResolution resolutionOf(const JpipLayout& layout, const JpipRect& tile, int component,
                            int resolution);
// The code-blocks across and down of each subband of one precinct, in the order the packet
// header visits them.
std::vector<std::pair<std::int64_t, std::int64_t>> precinctBlocks(const JpipLayout& layout,
                                                                  const JpipRect& tile,
                                                                  int component, int resolution,
                                                                  std::int64_t precinct);

// The packets of one precinct, read layer after layer: the state their headers build up.
class PrecinctPackets {
public:
    // Above this many code-blocks a precinct is not read.
    static constexpr std::int64_t kMaxBlocks = std::int64_t(1) << 20;
    // Bypass and per-pass termination split a contribution into several lengths, which these
    // readers do not follow.
    static bool readable(int blockStyle) { return (blockStyle & 0x05) == 0; }
    // The code-blocks of precinctBlocks' answer, or more than kMaxBlocks.
    static std::int64_t
    countBlocks(const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks);

    explicit PrecinctPackets(const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks);
    ~PrecinctPackets();
    PrecinctPackets(PrecinctPackets&&) noexcept;
    PrecinctPackets& operator=(PrecinctPackets&&) = delete;

    enum class Result { Read, CutShort, NotAPacket };
    // Reads the next layer's packet at `at` (an SOP marker segment before it is passed over);
    // when it is read whole, `at` moves past its body.
    Result next(std::span<const std::uint8_t> data, std::size_t& at, bool eph);

private:
    struct Band;
    std::vector<Band> m_bands;
    int m_layer = 0;
};

// The complete packets at the start of a precinct's data: how many, and their bytes without any
// SOP marker segment, appended to `out`. Stops at the first packet that is cut short or cannot
// be read.
int completePackets(std::span<const std::uint8_t> data,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks, int layers,
                    bool eph, int blockStyle, std::vector<std::uint8_t>& out);

} // namespace Parvix::jp2kit
