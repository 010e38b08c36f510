#pragma once

#include "wavix/net/WX2MsgSec.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// The most indices one blocks-needed list may expand to: far more than any scene names, and
// little enough that a forged run cannot make a reader build a huge list.
inline constexpr std::uint64_t kWX2MaxNeededIndices = std::uint64_t(1) << 20;

// Types 8 (the blocks of a subband whose headers are needed) and 9 (the code blocks of a block
// that are needed). The list is ascending and travels as runs of consecutive indices.
class WX2MsgSecBlksNeed final : public WX2MsgSec {
public:
    explicit WX2MsgSecBlksNeed(std::uint8_t kind, std::uint32_t index = 0)
        : index(index), m_kind(kind) {}

    std::uint8_t sectionType() const override { return m_kind; }
    // A list of an odd count, with a run whose first value is above its last, or of more than
    // kWX2MaxNeededIndices indices fails the section.
    [[nodiscard]] int readSection(WvxletInput& in) override;

    // Cuts the list to its longest head whose section takes at most `bytes`, so that a list too
    // long for one request goes over several: false, and the list kept, when not even its first
    // index fits.
    [[nodiscard]] bool cutToFit(std::int64_t bytes);

    std::uint32_t index;
    std::vector<std::uint32_t> list;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;

private:
    std::uint8_t m_kind;
};

} // namespace Parvix
