/*
 * Writes a planeset payload: a two-byte lead of ordering kind and layout, then a stream of
 * entries. Each entry is a record, whose varint header is tagged 0x80 (0xC0 when raw), or a skip,
 * tagged 0x00 and holding a count of skipped descriptors. WX3FilePlaneWriter folds runs of skips
 * into m_pendingSkip and, with a lock, enciphers each record before it is written. The interleaved
 * writer keeps headers next to their bodies; the data-first writer sends headers to a side stream
 * and appends them after all the bodies. Both reserve fields after the lead and patch them at
 * finish, so the calls run begin, then records and skips, then finish.
 */
#include "wavix/wx3/WX3PlaneWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/lock/PXLock.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3Varint.h"

#include <vector>

namespace Parvix {

namespace {

// Writes big-endian, most significant byte first; for example, 0x1234 with width 2 gives 0x12
// 0x34. Width must be at most 8, the size of the buffer.
bool writeNumber(PXIOStreamInf& stream, std::uint64_t value, std::uint32_t width) {
    std::uint8_t bytes[8];
    for (std::uint32_t i = 0; i < width; ++i)
        bytes[i] = std::uint8_t(value >> (8 * (width - 1 - i)));
    return stream.write(bytes, width) == width;
}

// count must be at most 16, the size of the zero buffer; callers pass 8, 12 or 16.
bool writeZeros(PXIOStreamInf& stream, std::uint32_t count) {
    const std::uint8_t zeros[16] = {};
    return stream.write(zeros, count) == count;
}

} // namespace

WX3FilePlaneWriter::WX3FilePlaneWriter(PXIOStreamInf& stream, std::uint8_t orderingKind,
                                       std::uint8_t layout, bool distortion,
                                       std::uint8_t keyIndexWidth, PXLock* lock)
    : WX3PlaneWriter(orderingKind, layout), m_stream(stream), m_distortion(distortion),
      m_keyIndexWidth(keyIndexWidth), m_lock(lock) {}

int WX3FilePlaneWriter::begin() {
    // The payload start is remembered so that patchCount can seek back to the reserved fields
    // right after the lead.
    m_payloadStart = m_stream.tell();
    const std::uint8_t lead[2] = {m_orderingKind, m_layout};
    if (m_payloadStart < 0 || m_stream.write(lead, 2) != 2)
        return Status::WX3ShortWrite;
    return Status::Ok;
}

int WX3FilePlaneWriter::writePendingSkip() {
    if (m_pendingSkip == 0)
        return Status::Ok;
    // The count is cleared only after a successful write, so a failed flush leaves it pending.
    const int status = writeVarint(headerStream(), m_pendingSkip, 0x00, 2);
    if (status == Status::Ok)
        m_pendingSkip = 0;
    return status;
}

int WX3FilePlaneWriter::encipher(const WX3PlaneDesc& desc, WX3PlaneRecord& record) {
    // Enciphering rewrites the bytes through ownedData, which is null for borrowed data, so an
    // owned copy is made first.
    if (record.data() != nullptr && record.length != 0 && !record.ownsData()) {
        WX3PlaneRecord owned;
        if (const int status = owned.copyFrom(record))
            return status;
        record = std::move(owned);
    }
    const bool hasData = record.data() != nullptr && record.length != 0;
    // A record without data still goes through the lock, with an empty span, and its key index is
    // taken back below either way.
    LockRecord bytes{hasData ? std::span<std::uint8_t>(record.ownedData(), record.length)
                             : std::span<std::uint8_t>(),
                     record.keyIndex};
    const int status = encryptPlaneRecord(
        *m_lock, LockPlane{desc.subband, desc.subblock, desc.band, desc.plane}, bytes);
    record.keyIndex = bytes.keyIndex;
    return status;
}

int WX3FilePlaneWriter::writeRecord(const WX3PlaneDesc& desc, WX3PlaneRecord& record) {
    // Key widths other than 0, 1, 2 and 4 are refused before anything is enciphered or written,
    // just as readRecordBody refuses them.
    if (m_keyIndexWidth != 0 && m_keyIndexWidth != 1 && m_keyIndexWidth != 2 &&
        m_keyIndexWidth != 4)
        return Status::WX3ShortWrite;
    if (m_lock != nullptr)
        if (const int status = encipher(desc, record))
            return status;
    // The pending skip must come before this record's header so that readers see the descriptors
    // in order.
    int status = writePendingSkip();
    if (status != Status::Ok)
        return status;
    // A null data pointer writes length 0 even when record.length is set, so the header never
    // announces bytes that do not follow.
    const std::uint32_t length = record.data() != nullptr ? record.length : 0;
    status = writeVarint(headerStream(), length, record.isRaw() ? 0xC0 : 0x80, 2);
    if (status != Status::Ok)
        return status;
    // The distortion value, the key index and the data always go to the main stream; in the
    // data-first layout only the header goes to the side stream.
    if (m_distortion && !writeNumber(m_stream, record.distortionValue, 2))
        return Status::WX3ShortWrite;
    if (!writeNumber(m_stream, record.keyIndex, m_keyIndexWidth))
        return Status::WX3ShortWrite;
    if (length != 0 && m_stream.write(record.data(), length) != length)
        return Status::WX3ShortWrite;
    // Only records are counted, not skips; patchCount stores this count.
    ++m_records;
    return Status::Ok;
}

int WX3FilePlaneWriter::skip() {
    ++m_pendingSkip;
    return Status::Ok;
}

int WX3FilePlaneWriter::skipMany(std::uint64_t count) {
    m_pendingSkip += count;
    return Status::Ok;
}

int WX3FilePlaneWriter::finish() {
    return writePendingSkip();
}

int WX3FilePlaneWriter::patchCount(std::uint64_t offsetValue, std::uint32_t offsetBytes) {
    const std::int64_t end = m_stream.tell();
    // The count is written as 8 bytes at payloadStart + 2, followed by offsetBytes of offset,
    // which is none for interleaved payloads.
    if (end < 0 || m_stream.seek(m_payloadStart + 2, PXSeekBegin) != Status::Ok ||
        !writeNumber(m_stream, m_records, 8) || !writeNumber(m_stream, offsetValue, offsetBytes) ||
        m_stream.seek(end, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortWrite;
    return Status::Ok;
}

int WX3InterleavedPlaneWriter::begin() {
    const int status = WX3FilePlaneWriter::begin();
    if (status != Status::Ok)
        return status;
    // Reserves the 8-byte record count; finish patches it with no offset bytes.
    return writeZeros(m_stream, 8) ? Status::Ok : Status::WX3ShortWrite;
}

int WX3InterleavedPlaneWriter::finish() {
    const int status = WX3FilePlaneWriter::finish();
    return status != Status::Ok ? status : patchCount(0, 0);
}

WX3DataFirstPlaneWriter::WX3DataFirstPlaneWriter(PXIOStreamInf& stream, PXIOStreamInf* sideStream,
                                                 std::uint8_t orderingKind, bool distortion,
                                                 std::uint8_t keyIndexWidth,
                                                 std::uint8_t offsetWidthCode,
                                                 std::uint64_t packetHeaderSize, PXLock* lock)
    : WX3FilePlaneWriter(stream, orderingKind, kLayoutDataFirst, distortion, keyIndexWidth, lock),
      m_side(sideStream), m_offsetWidthCode(offsetWidthCode), m_packetHeaderSize(packetHeaderSize) {
    // If the memory stream cannot be made, m_side stays null and begin fails with WX3ShortWrite.
    if (m_side == nullptr) {
        m_ownSide = throwingNoMemory([] { return newMemoryStream(); }, Status::WX3NoMemory);
        m_side = m_ownSide.get();
    }
    if (m_side != nullptr)
        m_sideStart = m_side->tell();
}

WX3DataFirstPlaneWriter::~WX3DataFirstPlaneWriter() {
    // A caller's side stream is rewound to where this writer started using it; an owned memory
    // stream is simply destroyed.
    if (m_ownSide == nullptr && m_side != nullptr && m_sideStart >= 0)
        (void)m_side->seek(m_sideStart, PXSeekBegin);
}

int WX3DataFirstPlaneWriter::begin() {
    // Only offset width codes 0 and 1 are accepted.
    if (m_offsetWidthCode > 1)
        return Status::WX3BadWriterLayout;
    if (m_side == nullptr || m_sideStart < 0)
        return Status::WX3ShortWrite;
    const int status = WX3FilePlaneWriter::begin();
    if (status != Status::Ok)
        return status;
    // Reserves the count plus the offset: 8 + 8 = 16 bytes for code 0, and 8 + 4 = 12 bytes for
    // code 1.
    return writeZeros(m_stream, m_offsetWidthCode == 0 ? 16 : 12) ? Status::Ok
                                                                  : Status::WX3ShortWrite;
}

int WX3DataFirstPlaneWriter::finish() {
    int status = WX3FilePlaneWriter::finish();
    if (status != Status::Ok)
        return status;
    // bodiesEnd is taken before the header area is appended, so it is where the headers start.
    const std::int64_t bodiesEnd = m_stream.tell();
    const std::int64_t sideEnd = m_side->tell();
    if (bodiesEnd < 0 || sideEnd < 0 || m_side->seek(m_sideStart, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortWrite;
    status = statusOfVoid(
        [&] {
            // Copies in 64 KiB chunks; for example, 150000 header bytes go as 65536, 65536 and
            // 18928.
            std::vector<std::uint8_t> chunk(64 * 1024);
            std::int64_t left = sideEnd - m_sideStart;
            while (left > 0) {
                const std::uint32_t step = std::uint32_t(std::min<std::int64_t>(left, 64 * 1024));
                if (m_side->read(chunk.data(), step) != step ||
                    m_stream.write(chunk.data(), step) != step)
                    throw PXUtilException(Status::WX3ShortWrite);
                left -= step;
            }
        },
        Status::WX3NoMemory);
    if (status != Status::Ok)
        return status;
    // For example, a payload starting at 100 with bodies ending at 5100 gives 5000, plus the
    // packet header size for code 1.
    const std::uint64_t offset = std::uint64_t(bodiesEnd - m_payloadStart);
    // The older reader counts the 4-byte offset from the packet's first byte.
    if (m_offsetWidthCode == 1)
        return patchCount(offset + m_packetHeaderSize, 4);
    return patchCount(offset, 8);
}

std::unique_ptr<WX3FilePlaneWriter>
createFilePlaneWriter(std::uint8_t orderingKind, std::uint8_t layout, PXIOStreamInf& stream,
                      PXIOStreamInf* sideStream, bool distortion, std::uint8_t keyIndexWidth,
                      PXLock* lock) {
    std::unique_ptr<WX3FilePlaneWriter> made;
    (void)statusOfVoid([&] {
        if (layout == kLayoutInterleaved)
            made = std::make_unique<WX3InterleavedPlaneWriter>(stream, orderingKind, layout,
                                                               distortion, keyIndexWidth, lock);
        else if (layout == kLayoutDataFirst)
            made = std::make_unique<WX3DataFirstPlaneWriter>(stream, sideStream, orderingKind,
                                                             distortion, keyIndexWidth, 0, 0, lock);
    });
    return made;
}

int WX3WriterDriver::write(PXIOStreamInf& stream) {
    // walk runs only after begin succeeds, and finish only after walk succeeds; only walk receives
    // the stream.
    int status = m_writer.begin();
    if (status == Status::Ok)
        status = walk(stream);
    if (status == Status::Ok)
        status = m_writer.finish();
    return status;
}

} // namespace Parvix
