#pragma once

#include "wavix/net/WX2MsgSec.h"
#include "wavix/wx2/WX2BlockValues.h"

#include <cstdint>
#include <vector>

// The sections that carry a block's header tables and its code-block bytes, one record per band
// of the package's band count.
namespace Parvix {

// Type 10: a block header; `empty` records a block without data (and then no bands follow).
class WX2MsgSecBigBlkData final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecBigBlkData; }
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::uint32_t blockIndex = 0;
    bool empty = true;
    std::vector<WX2HeaderBand> bands;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

// Type 11: the bytes of one code block, per band (possibly none).
class WX2MsgSecRecData final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecRecData; }
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::int32_t codeBlockIndex = 0;
    std::vector<std::vector<std::uint8_t>> bands;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

} // namespace Parvix
