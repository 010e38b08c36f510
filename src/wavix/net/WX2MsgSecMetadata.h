#pragma once

#include "image/metadata/PXIMetadataDatabase.h"
#include "wavix/net/WX2MsgSec.h"

#include <cstdint>

namespace Parvix {

// Type 4: the image's metadata entries. A record whose name the section already holds is
// dropped.
class WX2MsgSecMetadata final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecMetadata; }
    [[nodiscard]] int readSection(WvxletInput& in) override;

    PXIMetadataDatabase metadata;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

} // namespace Parvix
