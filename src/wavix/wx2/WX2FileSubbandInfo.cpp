/*
 * Serves one subband section of a WX2 stream straight from the stream. readBlockRecords must run
 * first: it walks the block records once, keeping each block's rectangle for initFromBlocks and
 * each block's first band offset, and sizes the header cache when headers are kept. blockBands
 * then rereads one block's record, reads a block header for each band that has data, and wraps
 * each in a FileBand whose code blocks come back through readBytes. Every read shares the one
 * stream and the one read buffer, so bytes handed out stay valid only until the next read.
 */
#include "wavix/wx2/WX2FileSubbandInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

namespace Parvix {

namespace {

// A band of a block as its block header in the file describes it.
class FileBand : public WX2Band {
public:
    // `end` is where this band's data stops; the band's last code block runs up to it.
    FileBand(WX2BlockHeader header, WX2FileSubbandInfo& subband, std::uint64_t end)
        : m_header(std::move(header)), m_subband(subband), m_end(end) {}

    bool isEmpty() const override { return false; }
    std::span<const std::uint8_t, 16> huffmanCounts() const override { return m_header.counts; }
    std::span<const std::uint8_t> huffmanValues() const override { return m_header.values; }
    float stepSize() const override { return m_header.step; }
    std::array<std::uint32_t, 2> codeBlockSize() const override {
        return {m_header.codeBlockWidth, m_header.codeBlockHeight};
    }
    std::uint32_t codeBlockCount() const override {
        return static_cast<std::uint32_t>(m_header.offsets.size());
    }
    // Each code block ends where the next one begins, and the last ends at the band's end: offsets
    // 40 and 90 with an end of 130 give sizes 50 and 40.
    std::uint64_t codeBlockByteSize(std::uint32_t k) const override {
        const std::uint64_t next =
            k + 1 < m_header.offsets.size() ? m_header.offsets[k + 1] : m_end;
        return next - m_header.offsets[k];
    }
    int readCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes) override {
        // The two bytes after the code block are the decoder's look-ahead.
        return m_subband.readBytes(m_header.offsets[k], codeBlockByteSize(k) + 2, bytes);
    }

private:
    WX2BlockHeader m_header;
    WX2FileSubbandInfo& m_subband;
    std::uint64_t m_end;
};

} // namespace

// blockBands relies on readBlockRecords having filled m_firstOffsets and, with keepHeaders, sized
// m_cache, so that call comes first.
WX2FileSubbandInfo::WX2FileSubbandInfo(int number, PXIOStreamInf& stream, std::uint32_t bands,
                                       std::uint32_t sectionOffset, std::uint64_t end,
                                       std::uint32_t width, std::uint32_t height,
                                       WX2TableCipher* cipher, bool keepHeaders)
    : WX2SubbandInfo(number), m_stream(stream), m_bands(bands), m_section(sectionOffset),
      m_end(end), m_width(width), m_height(height), m_cipher(cipher), m_keepHeaders(keepHeaders) {}

// Only WX2BadSection is rewritten, and only after setCutShort; every other status passes through
// unchanged.
int WX2FileSubbandInfo::told(int status) const {
    return m_cutShort && status == Status::WX2BadSection ? Status::WX2ShortRead : status;
}

int WX2FileSubbandInfo::readBlockRecords(const WX2SubbandHeader& header) {
    return told(statusOf(
        [&] {
            std::vector<WX2Rect> rects;
            rects.reserve(header.blockCount);
            m_firstOffsets.assign(header.blockCount, 0);
            // The last nonzero first offset seen; blocks without data neither move it nor are
            // checked against it.
            std::uint32_t previous = 0;
            const auto take = [&](std::uint32_t i, const WX2BlockRecord& record) -> int {
                rects.push_back({record.x0, record.y0, record.x1, record.y1});
                for (std::uint32_t offset : record.bandOffsets) {
                    if (offset != 0) {
                        m_firstOffsets[i] = offset;
                        break;
                    }
                }
                // Data that went backwards would make a band end before it starts.
                if (m_firstOffsets[i] != 0) {
                    // First offsets 100, 0, 80: block 1 is skipped and block 2 fails against 100.
                    if (m_firstOffsets[i] < previous) {
                        return Status::WX2BadSection;
                    }
                    previous = m_firstOffsets[i];
                }
                return Status::Ok;
            };
            if (int s = readWX2BlockRecords(m_stream, m_section, header.blockCount, m_bands,
                                            m_width, m_height, m_end, take);
                s != Status::Ok) {
                return s;
            }
            // One empty slot per block; blockBands fills a slot the first time that block is asked
            // for.
            if (m_keepHeaders) {
                m_cache.resize(header.blockCount);
            }
            if (int s = initFromBlocks(header.ditherX, header.ditherY, rects); s != Status::Ok) {
                return s;
            }
            // The blocks tile the subband the header's size gives: blocks that stop short of its
            // last row or column leave the rest of the image without data, and the header's size
            // is not the image's.
            const WX2Rect& covered = extent();
            // For a 64 x 32 subband the blocks must cover 0,0 to 63,31 exactly.
            if (covered.x0 != 0 || covered.y0 != 0 || covered.x1 + 1 != m_width ||
                covered.y1 + 1 != m_height) {
                return Status::WX2BadHeader;
            }
            return Status::Ok;
        },
        Status::WX2NoMemory));
}

std::uint64_t WX2FileSubbandInfo::blockEnd(std::uint32_t block) const {
    // A block without any band data has no offset to end the one before it: the next block with
    // data does.
    for (std::size_t j = block + std::size_t{1}; j < m_firstOffsets.size(); ++j) {
        // With first offsets 100, 0, 300, blockEnd(0) is 300 and blockEnd(2) is m_end.
        if (m_firstOffsets[j] != 0) {
            return m_firstOffsets[j];
        }
    }
    return m_end;
}

int WX2FileSubbandInfo::blockBands(std::uint32_t block, WX2BlockBandsRef& bands) {
    bands = {};
    // Returned directly rather than through told, so even a cut-short subband reports a bad block
    // number as a bad section.
    if (block >= blockCount()) {
        return Status::WX2BadSection;
    }
    // A cached block is lent as it is; nothing is reread.
    if (m_keepHeaders && m_cache[block]) {
        bands.lent = m_cache[block].get();
        return Status::Ok;
    }
    return told(statusOf(
        [&] {
            WX2BlockRecord record;
            if (int s = readWX2BlockRecord(m_stream, m_section, block, m_bands, m_width, m_height,
                                           m_end, record);
                s != Status::Ok) {
                return s;
            }
            auto result = std::make_unique<WX2BlockBands>();
            result->block = block;
            result->rect = blockRect(block);
            result->bands.resize(m_bands);
            const std::uint64_t blockW = result->rect.width();
            const std::uint64_t blockH = result->rect.height();
            for (std::uint32_t b = 0; b < m_bands; ++b) {
                const std::uint32_t offset = record.bandOffsets[b];
                if (offset == 0) {
                    continue;
                }
                // A band ends at the next band of the same block that has data, else where the
                // block ends: offsets 120, 0, 200 with a block end of 400 give band 0 the end 200
                // and band 2 the end 400.
                std::uint64_t end = blockEnd(block);
                for (std::uint32_t later = b + 1; later < m_bands; ++later) {
                    if (record.bandOffsets[later] != 0) {
                        end = record.bandOffsets[later];
                        break;
                    }
                }
                // Reading the record left the stream past it, so each band's header is read from
                // its own offset.
                if (m_stream.seek(offset, PXSeekBegin) != 0) {
                    return Status::WX2SeekFailed;
                }
                WX2BlockHeader header;
                if (int s = readWX2BlockHeader(m_stream, static_cast<std::uint32_t>(blockW),
                                               static_cast<std::uint32_t>(blockH), end, m_cipher,
                                               header);
                    s != Status::Ok) {
                    return s;
                }
                // The FileBand holds a reference to this subband and reads through it, so it must
                // not outlive it.
                result->bands[b] = std::make_unique<FileBand>(std::move(header), *this, end);
            }
            // With kept headers the caller borrows the cached bands; otherwise it takes ownership
            // of them.
            if (m_keepHeaders) {
                m_cache[block] = std::move(result);
                bands.lent = m_cache[block].get();
            } else {
                bands.owned = std::move(result);
            }
            return Status::Ok;
        },
        Status::WX2NoMemory));
}

int WX2FileSubbandInfo::readBytes(std::uint64_t offset, std::uint64_t count,
                                  std::span<const std::uint8_t>& bytes) {
    // The read takes a 32-bit count, so a larger request is told as a short read before any seek.
    if (count > 0xFFFFFFFFu) {
        return Status::WX2ShortRead;
    }
    if (m_stream.seek(static_cast<std::int64_t>(offset), PXSeekBegin) != 0) {
        return Status::WX2SeekFailed;
    }
    return statusOf(
        [&] {
            // The buffer only grows, so later smaller reads reuse it without allocating.
            if (m_buffer.size() < count) {
                m_buffer.resize(count);
            }
            const auto n = static_cast<std::uint32_t>(count);
            // A read that returns fewer bytes than asked is a short read, and `bytes` keeps its
            // earlier value.
            if (m_stream.read(m_buffer.data(), n) != n) {
                return Status::WX2ShortRead;
            }
            bytes = {m_buffer.data(), count};
            return Status::Ok;
        },
        Status::WX2NoMemory);
}

} // namespace Parvix
