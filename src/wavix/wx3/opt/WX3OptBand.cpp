#include "wavix/wx3/opt/WX3OptBand.h"

#include "core/PXStatus.h"
#include "wavix/wx3/opt/WX3OptAlg.h"

namespace Parvix {

int runVarintSize(std::uint64_t n) {
    int size = 1;
    for (n >>= 5; n != 0 && size < 9; n >>= 7)
        ++size;
    return size;
}

WX3OptBand::WX3OptBand(const WX3OptAlg& algorithm, const WX3PlaneDesc& desc,
                       std::span<WX3PlaneRecord> records)
    : m_algorithm(algorithm), m_desc(desc) {
    (void)records;
}

std::optional<WX3OptBundle> WX3OptBand::next(std::uint64_t) {
    return std::nullopt;
}

std::optional<WX3OptBundle> WX3OptBand::retry(std::uint64_t) {
    return std::nullopt;
}

int WX3OptBand::emit() {
    return Status::WX3BadState;
}

} // namespace Parvix
