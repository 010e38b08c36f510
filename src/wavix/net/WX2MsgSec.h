#pragma once

#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/net/WvxletInput.h"

#include <cstdint>

namespace Parvix {

// Section types of a Wvxlet package; every section starts with FF and one of these.
inline constexpr std::uint8_t kWX2SecMark = 0xFF;
inline constexpr std::uint8_t kWX2SecHeader = 1;
inline constexpr std::uint8_t kWX2SecTrailer = 2;
inline constexpr std::uint8_t kWX2SecImgProps = 3;
inline constexpr std::uint8_t kWX2SecMetadata = 4;
inline constexpr std::uint8_t kWX2SecSubband = 5;
inline constexpr std::uint8_t kWX2SecSubbandIndex = 6;
inline constexpr std::uint8_t kWX2SecBlockIndex = 7;
inline constexpr std::uint8_t kWX2SecBlocksNeeded = 8;
inline constexpr std::uint8_t kWX2SecCodeBlocksNeeded = 9;
inline constexpr std::uint8_t kWX2SecBigBlkData = 10;
inline constexpr std::uint8_t kWX2SecRecData = 11;

// One typed section of a package.
class WX2MsgSec {
public:
    WX2MsgSec() = default;
    WX2MsgSec(const WX2MsgSec&) = delete;
    WX2MsgSec& operator=(const WX2MsgSec&) = delete;
    virtual ~WX2MsgSec() = default;

    virtual std::uint8_t sectionType() const = 0;
    // The bytes the section takes when written, measured by writing it to memory; -1 when that
    // fails.
    virtual std::int64_t sectionSize() const;
    // FF, the type and the body; false on a short write.
    [[nodiscard]] bool writeSection(PXIOStreamInf& out) const;
    // The body, after FF and the type have been read: 0, or the status of the failure.
    [[nodiscard]] virtual int readSection(WvxletInput& in) = 0;

protected:
    [[nodiscard]] virtual bool writeBody(PXBigEndianStream& out) const = 0;
};

} // namespace Parvix
