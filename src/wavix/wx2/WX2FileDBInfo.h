#pragma once

#include "wavix/wx2/WX2DBInfo.h"
#include "wavix/wx2/WX2FileFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIOStreamInf;

// The database of a WX2 stream: a file, or the sub-stream of a container that embeds one.
class WX2FileDBInfo : public WX2DBInfo {
public:
    // `cipher` deciphers the tables of a locked image (null for none) and must outlive the
    // database. `keepOpen` leaves the stream open between strips; `keepHeaders` reads each
    // block's headers once.
    WX2FileDBInfo(std::shared_ptr<PXIOStreamInf> stream, WX2TableCipher* cipher, bool dither,
                  bool keepOpen, bool keepHeaders);

    [[nodiscard]] int readDatabase();
    // Reads only the header at the stream's start: the metadata offset, 0 when there is none.
    [[nodiscard]] static int metadataOffset(PXIOStreamInf& stream, std::uint32_t& offset);
    std::uint32_t metadataOffset() const { return m_metadataOffset; }

    std::shared_ptr<WX2DBInfo> clone() override;
    [[nodiscard]] int openStream() override;
    [[nodiscard]] int closeStream() override;

private:
    [[nodiscard]] int readSubbands(const WX2FileHeader& header, std::uint64_t streamSize);

    std::shared_ptr<PXIOStreamInf> m_stream;
    WX2TableCipher* m_cipher;
    bool m_keepOpen;
    bool m_keepHeaders;
    std::uint32_t m_metadataOffset = 0;
};

} // namespace Parvix
