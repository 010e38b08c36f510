#pragma once

#include "wavix/net/WX2MsgSec.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The sections that describe the image and say what the sections after them are about.
namespace Parvix {

// Type 1: the package's signature "wvxlet", a version byte and a value kept as read.
class WX2MsgSecHeader final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecHeader; }
    std::int64_t sectionSize() const override { return 18; }
    // Status::WvxletBadSignature unless the signature is exactly "wvxlet".
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::uint8_t version = 3;
    std::uint32_t value = 0;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

// Type 3: size, bands, levels, the WX2 version and one code-block size per level entry.
class WX2MsgSecImgProps final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecImgProps; }
    std::int64_t sectionSize() const override;
    // Also sets the package's band count.
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bandCount = 0;
    std::uint32_t levelCount = 0;
    std::array<std::uint8_t, 3> version{};
    // Code-block width and height, levelCount + 1 entries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codeBlockSizes;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

// Type 5: one subband's dither offsets and its block grid as column widths and row heights.
class WX2MsgSecSubband final : public WX2MsgSec {
public:
    std::uint8_t sectionType() const override { return kWX2SecSubband; }
    std::int64_t sectionSize() const override;
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::uint32_t subbandIndex = 0;
    std::uint32_t ditherX = 0;
    std::uint32_t ditherY = 0;
    std::vector<std::uint32_t> columnWidths;
    std::vector<std::uint32_t> rowHeights;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;
};

// Types 6 (a subband) and 7 (a block): the sections that follow are about this index.
class WX2MsgSecIndex final : public WX2MsgSec {
public:
    explicit WX2MsgSecIndex(std::uint8_t kind, std::uint32_t index = 0)
        : index(index), m_kind(kind) {}

    std::uint8_t sectionType() const override { return m_kind; }
    [[nodiscard]] int readSection(WvxletInput& in) override;

    std::uint32_t index;

protected:
    [[nodiscard]] bool writeBody(PXBigEndianStream& out) const override;

private:
    std::uint8_t m_kind;
};

} // namespace Parvix
