/*
 * Reads the structure of a WX2 stream into the database and opens and closes that stream around
 * each use. readDatabase parses the file header, records the geometry and any valid region, then
 * readSubbands walks the subband offset table to give each subband a byte range and a
 * WX2FileSubbandInfo holding its block records. clone repeats all of this on a cloned stream, and
 * the stream stays open between calls only when keepOpen was given.
 */
#include "wavix/wx2/WX2FileDBInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx2/WX2FileSubbandInfo.h"

#include <algorithm>

namespace Parvix {

WX2FileDBInfo::WX2FileDBInfo(std::shared_ptr<PXIOStreamInf> stream, WX2TableCipher* cipher,
                             bool dither, bool keepOpen, bool keepHeaders)
    : m_stream(std::move(stream)), m_cipher(cipher), m_keepOpen(keepOpen),
      m_keepHeaders(keepHeaders) {
    setDither(dither);
}

// Neither opens nor closes the stream, and leaves its position just past the header.
int WX2FileDBInfo::metadataOffset(PXIOStreamInf& stream, std::uint32_t& offset) {
    if (stream.seek(0, PXSeekBegin) != 0) {
        return Status::WX2SeekFailed;
    }
    WX2FileHeader header;
    if (int s = readWX2FileHeader(stream, header); s != Status::Ok) {
        return s;
    }
    offset = header.metadataOffset;
    return Status::Ok;
}

int WX2FileDBInfo::readDatabase() {
    if (int s = openStream(); s != Status::Ok) {
        return s;
    }
    // statusOf runs the steps with WX2NoMemory as the status for exhausted memory, so that failure
    // comes back as a status and the close below still runs.
    int status = statusOf(
        [&] {
            if (m_stream->seek(0, PXSeekBegin) != 0) {
                return Status::WX2SeekFailed;
            }
            WX2FileHeader header;
            if (int s = readWX2FileHeader(*m_stream, header); s != Status::Ok) {
                return s;
            }
            m_metadataOffset = header.metadataOffset;
            setGeometry(header.width, header.height, header.levels, header.bands, header.version);
            if (header.hasValidRegion) {
                setValidRegion({header.validX0, header.validY0, header.validX1, header.validY1},
                               static_cast<int>(header.levelShift));
            }
            if (m_stream->seek(0, PXSeekEnd) != 0) {
                return Status::WX2SeekFailed;
            }
            const std::int64_t size = m_stream->tell();
            // The end-marker check in readSubbands reads the last two bytes, so a shorter stream
            // is refused here.
            if (size < 2) {
                return Status::WX2ShortRead;
            }
            return readSubbands(header, static_cast<std::uint64_t>(size));
        },
        Status::WX2NoMemory);
    // Closing runs whatever the outcome; a close failure is reported only when everything before
    // it succeeded.
    const int closed = closeStream();
    return status != Status::Ok ? status : closed;
}

int WX2FileDBInfo::readSubbands(const WX2FileHeader& header, std::uint64_t streamSize) {
    // A whole stream ends in the end marker; one cut short ends elsewhere.
    std::uint8_t last[2] = {};
    // A failed seek or read of the last two bytes also counts as cut short.
    const bool cutShort = m_stream->seek(std::int64_t(streamSize) - 2, PXSeekBegin) != 0 ||
                          m_stream->read(last, 2) != 2 || last[0] != 0xFF || last[1] != 0xD9;
    // A subband's data ends where the next thing in file order begins: another section or the
    // metadata block; the last ends two bytes before the stream does.
    std::vector<std::uint32_t> starts;
    for (std::uint32_t offset : header.subbandOffsets) {
        if (offset != 0) {
            starts.push_back(offset);
        }
    }
    if (header.metadataOffset != 0) {
        starts.push_back(header.metadataOffset);
    }
    // Sorted starts let upper_bound find the nearest start after any offset: with subbands at 100
    // and 500, metadata at 900 and a 1000-byte stream, the first ends at 500 and the second at
    // 900; without metadata the second would end at 998.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i < header.subbandOffsets.size(); ++i) {
        const std::uint32_t offset = header.subbandOffsets[i];
        if (offset == 0) {
            continue;
        }
        // upper_bound skips starts equal to the offset, so subbands that share an offset get the
        // same end.
        const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
        // Nothing lies past the stream, whatever a damaged table names: every later offset is
        // checked against this end, so no seek leaves the stream.
        const std::uint64_t end =
            after != starts.end() ? std::min<std::uint64_t>(*after, streamSize) : streamSize - 2;
        // A section whose records or data run into the end of a stream cut short is told as
        // data that ends early, not as a section that is not valid.
        const bool cut = cutShort && (after == starts.end() || *after >= streamSize);
        const auto told = [cut](int status) {
            return cut && status == Status::WX2BadSection ? Status::WX2ShortRead : status;
        };
        if (offset >= streamSize || m_stream->seek(offset, PXSeekBegin) != 0) {
            return Status::WX2SeekFailed;
        }
        WX2SubbandHeader section;
        // An end at or before the offset gives zero section bytes, which readWX2SubbandHeader
        // refuses once it has read the marker and the count.
        const std::uint64_t sectionBytes = end > offset ? end - offset : 0;
        if (int s = readWX2SubbandHeader(*m_stream, header.bands, sectionBytes, section);
            s != Status::Ok) {
            return told(s);
        }
        // A section with no blocks gets no subband info at all.
        if (section.blockCount == 0) {
            continue;
        }
        const int number = static_cast<int>(i);
        const auto size =
            wx2SubbandSize(header.width, header.height, static_cast<int>(header.levels), number);
        auto info = std::make_unique<WX2FileSubbandInfo>(
            number, *m_stream, header.bands, offset, end, static_cast<std::uint32_t>(size[0]),
            static_cast<std::uint32_t>(size[1]), m_cipher, m_keepHeaders);
        if (cut)
            info->setCutShort();
        // Any failure returns at once; subbands already passed to setSubband stay set.
        if (int s = info->readBlockRecords(section); s != Status::Ok) {
            return told(s);
        }
        setSubband(i, std::move(info));
    }
    return Status::Ok;
}

std::shared_ptr<WX2DBInfo> WX2FileDBInfo::clone() {
    std::shared_ptr<WX2FileDBInfo> db;
    const int status = statusOf([&] {
        // The copy gets its own stream and parses it afresh; it shares only the cipher pointer and
        // the flags.
        std::unique_ptr<PXIOStreamInf> copy = m_stream->clone();
        if (!copy) {
            return Status::WX2SeekFailed;
        }
        db = std::make_shared<WX2FileDBInfo>(std::shared_ptr<PXIOStreamInf>(std::move(copy)),
                                             m_cipher, dither(), m_keepOpen, m_keepHeaders);
        return db->readDatabase();
    });
    // Any failure, a null stream clone included, yields a null database.
    return status == Status::Ok ? db : nullptr;
}

int WX2FileDBInfo::openStream() {
    if (m_stream->isOpened()) {
        return Status::Ok;
    }
    // Both stream calls report success as 0; any other result becomes WX2SeekFailed.
    return m_stream->open() == 0 ? Status::Ok : Status::WX2SeekFailed;
}

int WX2FileDBInfo::closeStream() {
    if (m_keepOpen || !m_stream->isOpened()) {
        return Status::Ok;
    }
    return m_stream->close() == 0 ? Status::Ok : Status::WX2SeekFailed;
}

} // namespace Parvix
