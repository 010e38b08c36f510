#pragma once

#include "wavix/wx2/WX2FileFormat.h"
#include "wavix/wx2/WX2SubbandInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIOStreamInf;

// A subband section of a WX2 stream: its block records, and the block headers and code blocks
// read on request.
class WX2FileSubbandInfo : public WX2SubbandInfo {
public:
    // `end` is where the subband's data ends; the subband is `width` x `height`.
    WX2FileSubbandInfo(int number, PXIOStreamInf& stream, std::uint32_t bands,
                       std::uint32_t sectionOffset, std::uint64_t end, std::uint32_t width,
                       std::uint32_t height, WX2TableCipher* cipher, bool keepHeaders);

    // The subband's data runs into the end of a stream cut short (it lacks the end marker): what
    // of it runs past the end is told as data that ends early, not as a section not valid.
    void setCutShort() { m_cutShort = true; }

    [[nodiscard]] int readBlockRecords(const WX2SubbandHeader& header);
    [[nodiscard]] int blockBands(std::uint32_t block, WX2BlockBandsRef& bands) override;

    // Seeks to `offset` and reads `count` bytes into the read buffer, which the next read
    // reuses.
    [[nodiscard]] int readBytes(std::uint64_t offset, std::uint64_t count,
                                std::span<const std::uint8_t>& bytes);

private:
    // Where block i's band data that ends with the block must stop: the first data of a later
    // block, or the subband's end.
    std::uint64_t blockEnd(std::uint32_t block) const;
    // WX2ShortRead for WX2BadSection of a subband cut short.
    int told(int status) const;

    PXIOStreamInf& m_stream;
    std::uint32_t m_bands;
    std::uint32_t m_section;
    std::uint64_t m_end;
    std::uint32_t m_width;
    std::uint32_t m_height;
    WX2TableCipher* m_cipher;
    bool m_keepHeaders;
    bool m_cutShort = false;
    // The first band offset of each block's record, 0 for a block without data.
    std::vector<std::uint32_t> m_firstOffsets;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::unique_ptr<WX2BlockBands>> m_cache;
};

} // namespace Parvix
