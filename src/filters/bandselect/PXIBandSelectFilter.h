#pragma once

#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// Builds its pixel band by band: output band i is band k of some stage. It selects, reorders and
// repeats bands and carries each band's dynamic range, background and no-data value over from
// its source. A source band is read once however many output bands take it, straight into the
// caller's planes; the repeats are copied plane to plane afterwards.
class PXIBandSelectFilter final
    : public PXIOverridePixelProps<
          PXIOverrideBackgroundPixel<PXIOverrideMetadata<PXIImageFilter>>> {
public:
    // A new entry has no stage, band 0 and no earlier twin.
    struct BandEntry {
        StageRef<PXIImageStage> stage;
        std::uint16_t band = 0;
        // -1, or the earlier output band that reads the same band of the same stage.
        int sameAs = -1;
    };

    struct StageUse {
        // The stage's bands that the map uses, ascending, in the stage's own layout.
        PXIPixel readPixel;
        // Per band of the stage: the first output band that takes it, or -1.
        std::vector<int> outputOf;
        StageRef<PXIImageStage> stage;
    };

    class BandMap {
    public:
        std::uint16_t entryCount() const { return static_cast<std::uint16_t>(entries.size()); }
        std::uint16_t stageCount() const { return static_cast<std::uint16_t>(stageUses.size()); }
        // Rebuilds the stage uses (one per distinct stage, in order of first appearance) and
        // every entry's sameAs. Status::BandSelectBandOutOfRange for a band the stage lacks.
        [[nodiscard]] int groupByStage();

        std::vector<BandEntry> entries;
        std::vector<std::unique_ptr<StageUse>> stageUses;
    };

    // Reference count 1, or null without memory.
    static PXIBandSelectFilter* create();

    // Every output band i takes bands[i] of upstream; the filter's pixel has `scheme`.
    [[nodiscard]] int initialize(PXIImageStage* upstream, const std::uint16_t* bands,
                                 std::uint16_t count, PXColorScheme scheme);
    // Status::BandMapNotSingleStage unless the map reads from exactly one stage.
    [[nodiscard]] int bandMap(std::uint16_t* out) const;
    // One band per current output band, all from the map's one stage.
    [[nodiscard]] int setBandMap(const std::uint16_t* bands);
    [[nodiscard]] int setUpBands(std::uint16_t count, PXColorScheme scheme, bool adoptFirstStage);

    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    int stripHeight() const override;
    int setStripHeight(int rows) override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    PXIBandSelectFilter() = default;

    PXIImageStage* firstStage() const;
    [[nodiscard]] int carryRangeOver();
    [[nodiscard]] int carryBackgroundOver();
    [[nodiscard]] int carryInputOver();

    std::unique_ptr<BandMap> m_configuredMap;
    // The bands of the read in progress; kept until the next decodeBegin.
    std::unique_ptr<BandMap> m_activeMap;
};

} // namespace Parvix
