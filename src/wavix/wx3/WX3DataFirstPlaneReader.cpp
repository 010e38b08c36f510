/*
 * Reads a plane data section laid out with all record bodies first and the record headers after
 * them, with a pointer to the header area at the start of the section. buildIndex reads that
 * pointer, walks the headers and tells the store where each record's header and body lie.
 * readComponent reads one subblock's headers and then its bodies from a second input. scanTo steps
 * through headers from a known entry to find a later subblock of the same subband. Each of these
 * calls prepare before reading.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <utility>

namespace Parvix {

std::uint64_t WX3DataFirstPlaneReader::offsetBase(std::uint64_t field) const {
    // An older packet counts its 4-byte offset from the packet's first byte, header included.
    const std::uint64_t back = 10 + (m_wideVarints ? 0 : m_packetHeaderSize);
    // Without wide varints and with a 6-byte header, a field at 50 gives a base of 50 - 16 = 34; a
    // field before back gives 0.
    return field >= back ? field - back : 0;
}

int WX3DataFirstPlaneReader::walkSection(WX3FilePlaneStore& store, std::uint64_t field,
                                         std::uint64_t base, std::uint64_t& next) {
    std::optional<WX3RecordInput> input;
    if (const int status = inputAt(nullptr, field, input))
        return status;
    std::uint64_t offset = 0;
    // The offset is read straight from the stream, not through a channel, because inputAt is given
    // a null channel.
    if (!input->readNumber(offsetWidth(), offset))
        return input->failure();
    // The header area lies past the offset field and inside the packet: an offset pointing back
    // would read headers already read, and a raster-block walk could go round the same bytes.
    const std::uint64_t bodiesStart = field + offsetWidth();
    // offset is compared with m_end - base rather than summed, so the check cannot overflow.
    if (offset > m_end - base || base + offset < bodiesStart)
        return Status::WX3ShortRead;
    const std::uint64_t headerArea = base + offset;
    std::uint64_t bodies = bodiesStart;
    // The bodies run from just after the offset field up to the header area, which bounds their
    // span in walkHeaders.
    return walkOnIndexChannel(0, headerArea, next, [&](WX3RecordInput& headers) {
        return walkHeaders(store, headers, headerArea, &bodies, headerArea);
    });
}

int WX3DataFirstPlaneReader::buildIndex(WX3FilePlaneStore& store) {
    if (const int status = prepare())
        return status;
    std::uint64_t next = 0;
    return walkSection(store, m_planeDataStart, offsetBase(m_planeDataStart), next);
}

int WX3DataFirstPlaneReader::readComponent(std::uint8_t subband, std::uint32_t,
                                           const WX3PositionEntry& entry, const PXBitSet& bands,
                                           std::span<WX3PlaneRecord> records) {
    if (const int status = prepare())
        return status;
    std::optional<WX3RecordInput> headers;
    // A known header span is loaded whole into channel 0. Without one, the headers are read
    // buffered from their start, bounded only by the section's end.
    const int opened = entry.headerEnd > entry.headerPosition
                           ? spanInput(0, entry.headerPosition, entry.headerEnd, headers)
                           : inputOn(0, true, entry.headerPosition, headers);
    if (opened != Status::Ok)
        return opened;
    // First the subblock's headers, then its bodies, which lie one after another.
    std::vector<std::pair<std::uint32_t, WX3RecordHeader>> found;
    if (const int status = forSubblockRecords(
            *headers, entry, [&](std::uint32_t descriptor, const WX3RecordHeader& header) {
                return statusOfVoid([&] { found.emplace_back(descriptor, header); },
                                    Status::WX3NoMemory);
            }))
        return status;
    std::optional<WX3RecordInput> bodies;
    // Bodies use channel 1 for a known span. Otherwise each subband has its own channel, and it is
    // buffered only when options.channels is set.
    const int reached =
        entry.bodyEnd > entry.bodyPosition
            ? spanInput(1, entry.bodyPosition, entry.bodyEnd, bodies)
            : inputOn(std::size_t(subband) + 1, m_options.channels, entry.bodyPosition, bodies);
    if (reached != Status::Ok)
        return reached;
    // takeBody reads or skips each body in turn, so the bodies of unwanted bands still advance the
    // input.
    for (const auto& [at, header] : found)
        if (const int status = takeBody(*bodies, header, at, bands, records))
            return status;
    return Status::Ok;
}

int WX3DataFirstPlaneReader::scanTo(const WX3PlaneDesc& from, WX3PositionEntry& entry,
                                    std::uint32_t wanted, bool& found) {
    found = false;
    if (const int status = prepare())
        return status;
    WX3PlaneDescIter walk;
    // The walk starts at from's descriptor so that it lines up with the first header at
    // entry.headerPosition.
    if (const int status = startWalkAt(from, walk))
        return status;
    std::optional<WX3RecordInput> input;
    if (const int status = inputOn(0, true, entry.headerPosition, input))
        return status;
    const std::uint64_t start = entry.headerPosition;
    const std::uint64_t limit = input->left();
    // Body positions are not read but summed: each record passed adds its bodySize to the body
    // cursor.
    std::uint64_t body = entry.bodyPosition;
    while (!walk.isDone()) {
        const std::uint64_t headerPosition = start + (limit - input->left());
        WX3RecordHeader header;
        if (const int status = readRecordHeader(*input, m_wideVarints, header))
            return status;
        if (!header.isRecord) {
            walk.advance(header.value);
            continue;
        }
        const WX3PlaneDesc& desc = walk.current();
        // Records of other subbands are passed over, with their bodies still counted.
        if (desc.subband == from.subband) {
            if (desc.subblock == wanted) {
                entry = WX3PositionEntry{desc.band, desc.plane, headerPosition, body};
                found = true;
                return Status::Ok;
            }
            // Past the wanted subblock: its row has no more records of it.
            if (desc.subblock > wanted)
                return Status::Ok;
        }
        body += bodySize(header);
        walk.next();
    }
    // Running out of descriptors leaves found false with an Ok status.
    return Status::Ok;
}

} // namespace Parvix
