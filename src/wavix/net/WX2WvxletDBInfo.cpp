/*
 * Turns the server's schema package into a streamed image database and serves the decoder's block
 * reads from the block cache. loadSchema walks the package's sections in order: the image
 * properties set the geometry and each level's code-block size, metadata is merged, and each
 * subband section builds a WX2WvxletSubbandInfo whose grid initGrid checks against that subband's
 * size. While decoding, blockBands pins a block's header and makes one WvxletBand per band it
 * holds. Each band looks up its code blocks by the key of subband, block and code-block index, and
 * hands out either the cached bytes or the absent marker.
 */
#include "wavix/net/WX2WvxletDBInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2MsgSecMetadata.h"
#include "wavix/reader/WavixMetadataTags.h"

#include <limits>

namespace Parvix {

namespace {

constexpr std::uint32_t kMaxBands = 4;
constexpr std::uint32_t kMaxLevels = 31;
// A block's code-block index travels as a signed 32-bit number.
constexpr std::uint64_t kMaxCodeBlocks = std::numeric_limits<std::int32_t>::max();

// What a code block the cache does not hold reads as: its marker and an end of data at once,
// which the decoder takes as a code block of zeros.
constexpr std::array<std::uint8_t, 4> kAbsentCodeBlock{0xFF, 0xA3, 0xFF, 0xD9};

// Rounds up: an extent of 10 in cells of 4 gives 3 cells, and an extent of 0 gives 0. The cell
// must not be 0; loadSchema refuses code-block sizes below 1.
std::uint64_t cellsAcross(std::uint64_t extent, std::uint32_t cell) {
    return (extent + cell - 1) / cell;
}

// The versions the WX2 decoder reads: up to 1.1.
bool versionReadable(const std::array<std::uint8_t, 3>& version) {
    // Any 0.x version is readable, as are 1.0 and 1.1; 1.2 and 2.0 are not. The third byte is not
    // looked at.
    return version[0] < 1 || (version[0] == 1 && version[1] <= 1);
}

// True only when every size is at least 1 and the sizes add up exactly to `total`. An empty list
// sums to 0, so it passes only when `total` is 0. `largest` is set for the code-block check in
// initGrid.
bool sumsTo(const std::vector<std::uint32_t>& sizes, std::uint64_t total, std::uint32_t& largest) {
    std::uint64_t sum = 0;
    largest = 0;
    for (const std::uint32_t size : sizes) {
        if (size == 0)
            return false;
        sum += size;
        largest = std::max(largest, size);
    }
    return sum == total;
}

} // namespace

int WX2WvxletSubbandInfo::initGrid(std::uint8_t dx, std::uint8_t dy,
                                   const std::vector<std::uint32_t>& widths,
                                   const std::vector<std::uint32_t>& heights, std::uint64_t width,
                                   std::uint64_t height) {
    std::uint32_t widest = 0;
    std::uint32_t tallest = 0;
    // The widest column and the tallest row bound the code-block count of the largest block. For
    // example, a widest column of 100 with code blocks 32 wide gives 4 across.
    if (!sumsTo(widths, width, widest) || !sumsTo(heights, height, tallest) ||
        std::uint64_t(widths.size()) * heights.size() > kWX2MaxStreamedBlocks ||
        cellsAcross(widest, m_codeBlockSize[0]) * cellsAcross(tallest, m_codeBlockSize[1]) >
            kMaxCodeBlocks)
        return Status::WX2BadSection;
    return initFromSizes(dx, dy, widths, heights);
}

// A block 70 by 40 with 32 by 32 code blocks has 3 across and 2 down, so 6.
std::uint64_t WX2WvxletSubbandInfo::codeBlockCount(std::uint32_t block) const {
    const WX2Rect& rect = blockRect(block);
    return cellsAcross(std::uint64_t(rect.width()), m_codeBlockSize[0]) *
           cellsAcross(std::uint64_t(rect.height()), m_codeBlockSize[1]);
}

std::array<std::uint64_t, 2> WX2WvxletSubbandInfo::codeBlockExtent(std::uint32_t block,
                                                                   std::uint64_t k) const {
    const WX2Rect& rect = blockRect(block);
    const auto width = std::uint64_t(rect.width());
    const auto height = std::uint64_t(rect.height());
    const std::uint64_t across = cellsAcross(width, m_codeBlockSize[0]);
    // k counts row by row. In the 70 by 40 block (3 across), k = 4 is column 1 of row 1, so x = y
    // = 32 and the extent is 32 by min(32, 40 - 32) = 8.
    const std::uint64_t x = k % across * m_codeBlockSize[0];
    const std::uint64_t y = k / across * m_codeBlockSize[1];
    return {std::min<std::uint64_t>(m_codeBlockSize[0], width - x),
            std::min<std::uint64_t>(m_codeBlockSize[1], height - y)};
}

int WX2WvxletSubbandInfo::blockBands(std::uint32_t block, WX2BlockBandsRef& out) {
    out = {};
    std::shared_ptr<const WX2BlockHeaderValue> header;
    // Failures inside the lambda come back as a status; any status other than Ok empties `out`
    // again, so a partly built result is never returned.
    const int status = statusOfVoid(
        [&] {
            out.owned = std::make_unique<WX2BlockBands>();
            out.owned->block = block;
            out.owned->rect = blockRect(block);
            out.owned->bands.resize(m_bands);
            WX2BlockPin pin =
                m_cache.pin({std::uint16_t(number()), std::uint16_t(block), kWX2HeaderCodeBlock});
            header = std::dynamic_pointer_cast<const WX2BlockHeaderValue>(pin.value());
            // Returns Ok with every band left null, which means absent, when no header is cached
            // or the header says there is no data.
            if (!header || !header->hasData())
                return;
            // The pin kept in `out` holds the header in the cache for as long as the bands exist;
            // each band also shares `header`.
            out.owned->header = std::move(pin);
            const std::uint32_t count = std::uint32_t(codeBlockCount(block));
            // Bands beyond the header's own band count stay null. A header listing more bands than
            // m_bands has its extra bands ignored.
            const std::size_t held = std::min<std::size_t>(header->bands().size(), m_bands);
            for (std::size_t b = 0; b < held; ++b)
                out.owned->bands[b] =
                    std::make_unique<WvxletBand>(*this, block, std::uint32_t(b), header, count);
        },
        Status::WX2NoMemory);
    if (status != Status::Ok)
        out = {};
    return status;
}

bool WvxletBand::isEmpty() const {
    return entry().empty;
}

std::span<const std::uint8_t, 16> WvxletBand::huffmanCounts() const {
    return std::span<const std::uint8_t, 16>(entry().counts);
}

std::span<const std::uint8_t> WvxletBand::huffmanValues() const {
    return entry().values;
}

float WvxletBand::stepSize() const {
    return entry().step;
}

std::array<std::uint32_t, 2> WvxletBand::codeBlockSize() const {
    return m_subband.codeBlockSize();
}

std::shared_ptr<const WX2CodeBlockValue> WvxletBand::lookup(std::uint32_t k) const {
    return std::dynamic_pointer_cast<const WX2CodeBlockValue>(
        m_subband.cache().find(m_subband.blockKey(m_block, std::int32_t(k))));
}

std::uint64_t WvxletBand::codeBlockByteSize(std::uint32_t k) const {
    const auto value = lookup(k);
    if (!value || m_band >= value->bands().size())
        return 0;
    // For example, 50 held bytes report 48. Two or fewer report 0, the same as a code block that
    // is not held.
    const std::size_t held = value->bands()[m_band].size();
    // The server sends the two bytes that follow a code block with it.
    return held > 2 ? held - 2 : 0;
}

void WvxletBand::handOut(std::shared_ptr<const WX2CodeBlockValue> value,
                         std::span<const std::uint8_t>& bytes) {
    // The absent marker is set first, so a null value, a missing band or an empty band all read as
    // zeros. Replacing m_last releases the code block handed out before; `bytes` stays valid only
    // until the next hand-out.
    bytes = kAbsentCodeBlock;
    m_last = std::move(value);
    if (m_last && m_band < m_last->bands().size() && !m_last->bands()[m_band].empty())
        bytes = m_last->bands()[m_band];
}

int WvxletBand::readCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes) {
    handOut(lookup(k), bytes);
    return Status::Ok;
}

int WvxletBand::readPinnedCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes,
                                    WX2BlockPin& pin) {
    // Pinned and read in one step: an eviction in between would leave bytes without their pin.
    pin = m_subband.cache().pin(m_subband.blockKey(m_block, std::int32_t(k)));
    handOut(std::dynamic_pointer_cast<const WX2CodeBlockValue>(pin.value()), bytes);
    return Status::Ok;
}

// Section types other than these three are skipped.
int WX2WvxletDBInfo::loadSchema(const WX2Msg& package) {
    bool haveProperties = false;
    for (const auto& section : package.sections()) {
        switch (section->sectionType()) {
        case kWX2SecImgProps: {
            const auto& props = static_cast<const WX2MsgSecImgProps&>(*section);
            // haveProperties makes a second properties section fail here.
            if (haveProperties || !versionReadable(props.version) || props.bandCount < 1 ||
                props.bandCount > kMaxBands || props.levelCount > kMaxLevels || props.width < 1 ||
                props.height < 1)
                return Status::WX2BadHeader;
            for (const auto& [w, h] : props.codeBlockSizes) {
                if (w < 1 || h < 1)
                    return Status::WX2BadHeader;
            }
            if (const int status = statusOfVoid(
                    [&] {
                        setGeometry(props.width, props.height, props.levelCount, props.bandCount,
                                    props.version);
                        m_codeBlockSizes = props.codeBlockSizes;
                    },
                    Status::WX2NoMemory))
                return status;
            haveProperties = true;
            break;
        }
        case kWX2SecMetadata: {
            // Metadata and subband sections that come before the properties are refused.
            if (!haveProperties)
                return Status::WX2BadHeader;
            const auto& metadata = static_cast<const WX2MsgSecMetadata&>(*section).metadata;
            if (const int status = m_metadata.merge(metadata))
                return status;
            // Dithering is worked out again after each merge, so a later metadata section can turn
            // it off.
            setDither(!m_metadata.hasTag(MetadataTag::NoDither));
            break;
        }
        case kWX2SecSubband: {
            if (!haveProperties)
                return Status::WX2BadHeader;
            const auto& sub = static_cast<const WX2MsgSecSubband&>(*section);
            if (sub.subbandIndex >= subbandCount())
                return Status::WX2BadSection;
            // A subband with no columns or no rows is stored as null, so streamedSubband returns
            // null for it and no request walks it.
            if (sub.columnWidths.empty() || sub.rowHeights.empty()) {
                setSubband(sub.subbandIndex, nullptr);
                break;
            }
            // Subband 0 uses entry 0; subbands 1 to 3 use entry 1, and 4 to 6 use entry 2, since
            // (4 - 1) / 3 + 1 = 2.
            const std::uint32_t entry = sub.subbandIndex == 0 ? 0 : (sub.subbandIndex - 1) / 3 + 1;
            const std::array<std::uint32_t, 2> codeBlock{m_codeBlockSizes[entry].first,
                                                         m_codeBlockSizes[entry].second};
            // The grid's widths and heights must add up to this size.
            const auto size = wx2SubbandSize(std::uint64_t(width()), std::uint64_t(height()),
                                             levels(), int(sub.subbandIndex));
            std::unique_ptr<WX2WvxletSubbandInfo> info;
            if (const int status = statusOfVoid(
                    [&] {
                        info = std::make_unique<WX2WvxletSubbandInfo>(
                            int(sub.subbandIndex), m_cache, std::uint32_t(bands()), codeBlock);
                    },
                    Status::WX2NoMemory))
                return status;
            // When the grid check fails, the new info is dropped and the subband slot is left
            // untouched.
            if (const int status =
                    info->initGrid(std::uint8_t(sub.ditherX), std::uint8_t(sub.ditherY),
                                   sub.columnWidths, sub.rowHeights, size[0], size[1]))
                return status;
            setSubband(sub.subbandIndex, std::move(info));
            break;
        }
        default:
            break;
        }
    }
    // A package without a properties section fails, even when it is otherwise empty.
    return haveProperties ? Status::Ok : Status::WX2BadHeader;
}

} // namespace Parvix
