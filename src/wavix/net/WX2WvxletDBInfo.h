#pragma once

#include "wavix/wx2/WX2Band.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2DBInfo.h"
#include "wavix/wx2/WX2SubbandInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

class PXIMetadataDatabase;
class WX2Msg;

// The most blocks a streamed subband may have: the cache's keys hold a block index in 16 bits.
inline constexpr std::uint32_t kWX2MaxStreamedBlocks = 65535;

// One subband of a streamed WX2 image: its block grid from the server's column widths and row
// heights (blocks numbered row by row), with the blocks' contents looked up in the block cache.
class WX2WvxletSubbandInfo final : public WX2SubbandInfo {
public:
    WX2WvxletSubbandInfo(int number, WX2BlockCache& cache, std::uint32_t bands,
                         std::array<std::uint32_t, 2> codeBlockSize)
        : WX2SubbandInfo(number), m_cache(cache), m_bands(bands), m_codeBlockSize(codeBlockSize) {}

    // 8106 unless widths and heights are at least 1, sum to `width` x `height`, make at most
    // kWX2MaxStreamedBlocks blocks and no block of 2^31 code blocks or more.
    [[nodiscard]] int initGrid(std::uint8_t dx, std::uint8_t dy,
                               const std::vector<std::uint32_t>& widths,
                               const std::vector<std::uint32_t>& heights, std::uint64_t width,
                               std::uint64_t height);

    // The bands of a block whose header the cache holds, with the header pinned; a block
    // without a cached header, or one recorded as having no data, gets bands that are all
    // absent.
    [[nodiscard]] int blockBands(std::uint32_t block, WX2BlockBandsRef& bands) override;

    std::array<std::uint32_t, 2> codeBlockSize() const { return m_codeBlockSize; }
    // Code blocks of the level's size laid over the block, the last ones clipped.
    std::uint64_t codeBlockCount(std::uint32_t block) const;
    // The width and height of code block k (below codeBlockCount) of the block, numbered row by
    // row.
    std::array<std::uint64_t, 2> codeBlockExtent(std::uint32_t block, std::uint64_t k) const;
    // The cache's key of code block `codeBlock` of the block, or of its header.
    WX2BlockKey blockKey(std::uint32_t block, std::int32_t codeBlock) const {
        return {std::uint16_t(number()), std::uint16_t(block), codeBlock};
    }
    WX2BlockCache& cache() const { return m_cache; }

private:
    WX2BlockCache& m_cache;
    std::uint32_t m_bands;
    std::array<std::uint32_t, 2> m_codeBlockSize;
};

// One band of one streamed block. It holds the block's header value, and the last code block
// it handed out, by shared ownership, so an eviction in the middle of a decode frees neither.
class WvxletBand final : public WX2Band {
public:
    WvxletBand(const WX2WvxletSubbandInfo& subband, std::uint32_t block, std::uint32_t band,
               std::shared_ptr<const WX2BlockHeaderValue> header, std::uint32_t codeBlockCount)
        : m_subband(subband), m_block(block), m_band(band), m_header(std::move(header)),
          m_codeBlockCount(codeBlockCount) {}

    bool isEmpty() const override;
    std::span<const std::uint8_t, 16> huffmanCounts() const override;
    std::span<const std::uint8_t> huffmanValues() const override;
    float stepSize() const override;
    std::array<std::uint32_t, 2> codeBlockSize() const override;
    std::uint32_t codeBlockCount() const override { return m_codeBlockCount; }
    // The held byte count less the 2 bytes that follow the code block; 0 when not held.
    std::uint64_t codeBlockByteSize(std::uint32_t k) const override;
    // The held bytes; a code block the cache does not hold (or holds no bytes of for this band)
    // reads as one that decodes to zeros.
    [[nodiscard]] int readCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes) override;
    // The same bytes, their code block pinned in the cache (when it holds it) by `pin`.
    [[nodiscard]] int readPinnedCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes,
                                          WX2BlockPin& pin) override;

private:
    std::shared_ptr<const WX2CodeBlockValue> lookup(std::uint32_t k) const;
    void handOut(std::shared_ptr<const WX2CodeBlockValue> value,
                 std::span<const std::uint8_t>& bytes);
    const WX2HeaderBand& entry() const { return m_header->bands()[m_band]; }

    const WX2WvxletSubbandInfo& m_subband;
    std::uint32_t m_block;
    std::uint32_t m_band;
    std::shared_ptr<const WX2BlockHeaderValue> m_header;
    std::uint32_t m_codeBlockCount;
    std::shared_ptr<const WX2CodeBlockValue> m_last;
};

// The database of a WX2 image the image server streams: filled once from the schema package,
// its blocks answered from the block cache. A streamed database is never duplicated.
class WX2WvxletDBInfo final : public WX2DBInfo,
                              public std::enable_shared_from_this<WX2WvxletDBInfo> {
public:
    // Both must outlive the database.
    WX2WvxletDBInfo(WX2BlockCache& cache, PXIMetadataDatabase& metadata)
        : m_cache(cache), m_metadata(metadata) {}

    // The image properties must come first: a version the decoder cannot read, bands outside 1
    // to 4, more than 31 levels, or a size or code-block size of 0 give 8105. A subband section
    // whose index is 3L + 1 or more, or whose grid does not tile the subband, gives 8106. The
    // metadata is merged into the reader's; a merge that fails fails the load with its status.
    [[nodiscard]] int loadSchema(const WX2Msg& package);

    // This database itself (it must be held by a shared pointer).
    std::shared_ptr<WX2DBInfo> clone() override { return shared_from_this(); }
    WX2BlockCache& cache() const { return m_cache; }
    // Null for an absent subband.
    WX2WvxletSubbandInfo* streamedSubband(std::size_t number) const {
        return static_cast<WX2WvxletSubbandInfo*>(subband(number));
    }

private:
    WX2BlockCache& m_cache;
    PXIMetadataDatabase& m_metadata;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_codeBlockSizes;
};

} // namespace Parvix
