#pragma once

#include "wavix/wx3/opt/WX3OptAlg.h"
#include "wavix/wx3/opt/WX3OptBand.h"

#include <memory>
#include <vector>

namespace Parvix {

// Keeps every band of the image until the last one arrives, then takes the runs of bit-planes
// that remove the most distortion per byte while they fit the budget, counting the run entries
// that the records passed over will cost, and writes the result in order.
class WX3OptAlgOnePass final : public WX3OptAlg {
public:
    using WX3OptAlg::WX3OptAlg;
    ~WX3OptAlgOnePass() override;

    int takeBand(std::unique_ptr<WX3OptBand> band) override;

private:
    [[nodiscard]] int select();
    [[nodiscard]] int emitInOrder();

    std::vector<std::unique_ptr<WX3OptBand>> m_bands;
};

} // namespace Parvix
