/*
 * Groups a band map's entries by the stage they read from, one StageUse per distinct stage in
 * order of first appearance. It then builds each stage's read layout from only the source bands
 * actually used.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/bandselect/PXIBandSelectFilter.h"

#include <algorithm>

namespace Parvix {

int PXIBandSelectFilter::BandMap::groupByStage() {
    return statusOf([&] {
        stageUses.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            BandEntry& entry = entries[i];
            // Entries without a stage keep sameAs -1 and join no group.
            entry.sameAs = -1;
            PXIImageStage* stage = entry.stage.get();
            if (!stage)
                continue;
            const PXIPixel* props = stage->pixelProps();
            const std::uint16_t stageBands = props ? props->numBands() : 0;
            if (entry.band >= stageBands)
                return Status::BandSelectBandOutOfRange;
            auto use = std::find_if(stageUses.begin(), stageUses.end(),
                                    [&](const auto& u) { return u->stage.get() == stage; });
            if (use == stageUses.end()) {
                auto added = std::make_unique<StageUse>();
                added->stage.assign(stage);
                added->outputOf.assign(stageBands, -1);
                stageUses.push_back(std::move(added));
                use = stageUses.end() - 1;
            }
            // Only the first entry taking a band is read and later ones copy it: entries {S band
            // 2, S band 2} give outputOf[2] = 0 and entry 1 sameAs = 0.
            int& first = (*use)->outputOf[entry.band];
            if (first < 0)
                first = static_cast<int>(i);
            else
                entry.sameAs = first;
        }
        for (auto& use : stageUses) {
            std::vector<std::uint16_t> used;
            for (std::size_t k = 0; k < use->outputOf.size(); ++k)
                if (use->outputOf[k] >= 0)
                    used.push_back(static_cast<std::uint16_t>(k));
            // Bands are listed in ascending source order, which decodeStrip relies on when it
            // lists output planes by walking outputOf.
            use->readPixel = PXIPixel(*use->stage->pixelProps(), used.data(),
                                      static_cast<std::uint16_t>(used.size()));
        }
        return Status::Ok;
    });
}

} // namespace Parvix
