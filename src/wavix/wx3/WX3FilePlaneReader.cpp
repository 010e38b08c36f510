/*
 * Holds what the plane readers of a planeset packet share: the stream, a bounded read end,
 * buffered channels and the walk over record headers that fills a plane store. A reader takes the
 * packet's ordering, layout, record count and offsets at construction. prepare must run before any
 * read; it checks the options and fixes the end of readable data once. walkHeaders pairs each
 * header with the next descriptor of the ordering, startWalkAt positions a walk at a given
 * descriptor, and takeBody places a body in the caller's record slots. createFilePlaneReader
 * chooses the subclass from the layout.
 */
#include "wavix/wx3/WX3FilePlaneReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Ordering.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <algorithm>
#include <limits>

namespace Parvix {

namespace {

// The bytes the planeset's header took in the file: its length field may be 1, 2 or 4 bytes
// wide and its keys wider than they need, where a header written anew would differ.
std::uint64_t planesetHeaderBytes(const WX3PacketType& type) {
    return type.wasRead() ? type.readHeaderSize() : type.headerSize();
}

} // namespace

WX3ReaderStream WX3ReaderStream::borrow(PXIOStreamInf& stream) {
    WX3ReaderStream made;
    // A borrowed stream is neither owned nor closed here, so it must outlive the reader.
    made.m_stream = &stream;
    return made;
}

WX3ReaderStream WX3ReaderStream::own(std::unique_ptr<PXIOStreamInf> stream) {
    WX3ReaderStream made;
    made.m_stream = stream.get();
    made.m_owned = std::move(stream);
    return made;
}

WX3ReaderStream::~WX3ReaderStream() {
    // Only an owned stream that is still open is closed, and the close status is dropped.
    if (m_owned != nullptr && m_owned->isOpened())
        (void)m_owned->close();
}

WX3FilePlaneReader::WX3FilePlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                                       WX3ReaderStream stream,
                                       const WX3FilePlaneReaderOptions& options)
    : m_info(info), m_streamHolder(std::move(stream)), m_stream(m_streamHolder.get()),
      m_options(options), m_orderingKind(packet.orderingKind()), m_layout(packet.layout()),
      m_wideVarints(packet.packetType().version2() != 0), m_bandCount(info.bandCount),
      m_recordCount(packet.recordCount()), m_planeDataStart(packet.planeDataOffset()),
      m_payloadStart(packet.payloadStart()), m_payloadEnd(packet.payloadEnd()),
      m_packetHeaderSize(planesetHeaderBytes(packet.packetType())) {}

WX3FilePlaneReader::~WX3FilePlaneReader() = default;

int WX3FilePlaneReader::scanTo(const WX3PlaneDesc&, WX3PositionEntry&, std::uint32_t, bool& found) {
    // This base reader cannot scan; a layout that can, as the data-first reader does, overrides
    // this method.
    found = false;
    return Status::WX3StoreUnsupported;
}

int WX3FilePlaneReader::prepare() {
    const std::uint8_t width = m_options.keyIndexWidth;
    // The width check and the reopening of the stream run on every call, before the once-only part
    // below.
    if (width != 0 && width != 1 && width != 2 && width != 4)
        return Status::WX3KeyWidthUnsupported;
    if (!m_stream->isOpened())
        if (const int status = m_stream->open())
            return status;
    if (m_prepared)
        return Status::Ok;
    // A packet length that claims more than the stream holds must not let a record length pass
    // the check that comes before its allocation.
    const std::int64_t at = m_stream->tell();
    if (m_stream->seek(0, PXSeekEnd) != Status::Ok)
        return Status::WX3ShortRead;
    const std::int64_t streamEnd = m_stream->tell();
    if (streamEnd < 0 || at < 0 || m_stream->seek(at, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortRead;
    // Reads stop at the smaller of the packet's payload end and the stream's real end.
    m_end = std::min(m_payloadEnd, std::uint64_t(streamEnd));
    // Every record takes at least a byte of the plane data: a count that the bytes the stream
    // holds of it cannot hold is refused before an index is built or walked for it.
    if (m_recordCount > m_end - std::min(m_end, m_planeDataStart))
        return Status::WX3ShortRead;
    m_prepared = true;
    return Status::Ok;
}

int WX3FilePlaneReader::inputAt(WX3ReadChannel* channel, std::uint64_t position,
                                std::optional<WX3RecordInput>& input) {
    // A position past the end is refused. Otherwise the input is bounded to the m_end - position
    // bytes before the end.
    if (position > m_end)
        return Status::WX3ShortRead;
    if (channel != nullptr) {
        channel->seek(position);
        input.emplace(*channel, m_end - position);
        return Status::Ok;
    }
    // Without a channel, the input reads the shared stream directly from this position.
    if (m_stream->seek(std::int64_t(position), PXSeekBegin) != Status::Ok)
        return Status::WX3ShortRead;
    input.emplace(*m_stream, m_end - position);
    return Status::Ok;
}

int WX3FilePlaneReader::channelAt(std::size_t index, std::size_t capacity,
                                  WX3ReadChannel*& channel) {
    bool made = false;
    const int status = statusOfVoid(
        [&] {
            // Channels are made on demand at their index over the shared stream; slots in between
            // stay null until they are asked for.
            if (m_channels.size() <= index)
                m_channels.resize(index + 1);
            if (m_channels[index] == nullptr) {
                m_channels[index] = std::make_unique<WX3ReadChannel>(*m_stream);
                made = true;
            }
        },
        Status::WX3NoMemory);
    if (status != Status::Ok)
        return status;
    channel = m_channels[index].get();
    // Capacity is set only when the channel is made; a later call with a different capacity leaves
    // it as it was.
    return made ? channel->resize(capacity) : Status::Ok;
}

int WX3FilePlaneReader::inputOn(std::size_t index, bool buffered, std::uint64_t position,
                                std::optional<WX3RecordInput>& input) {
    WX3ReadChannel* channel = nullptr;
    // Unbuffered input uses no channel and reads the stream itself.
    if (buffered)
        if (const int status = channelAt(index, WX3ReadChannel::kCapacity, channel))
            return status;
    return inputAt(channel, position, input);
}

int WX3FilePlaneReader::spanInput(std::size_t index, std::uint64_t position, std::uint64_t end,
                                  std::optional<WX3RecordInput>& input) {
    if (position > m_end)
        return Status::WX3ShortRead;
    WX3ReadChannel* channel = nullptr;
    if (const int status = channelAt(index, WX3ReadChannel::kCapacity, channel))
        return status;
    // The input ends with the span: what the walk found inside it is all a read needs.
    const std::uint64_t span = std::min(end, m_end) - position;
    if (const int status = channel->load(position, span))
        return status;
    input.emplace(*channel, span);
    return Status::Ok;
}

std::uint64_t WX3FilePlaneReader::bodySize(const WX3RecordHeader& header) const {
    // With a 40-byte value, a 2-byte key index and distortion on, the body takes 44 bytes.
    return header.value + m_options.keyIndexWidth + (m_options.distortion ? 2 : 0);
}

int WX3FilePlaneReader::walkHeaders(WX3FilePlaneStore& store, WX3RecordInput& input,
                                    std::uint64_t headerStart, std::uint64_t* bodies,
                                    std::uint64_t bodiesEnd) {
    WX3PlaneDescIter walk;
    if (!walk.init(m_info, m_orderingKind))
        return Status::WX3UnknownOrdering;
    walk.start();
    // total is the number of descriptors the ordering has, and the headers must account for each
    // of them exactly once.
    const std::uint64_t total = planeDescCount(m_info);
    const std::uint64_t limit = input.left();
    std::uint64_t consumed = 0;
    while (!walk.isDone()) {
        const std::uint64_t headerPosition = headerStart + (limit - input.left());
        WX3RecordHeader header;
        if (const int status = readRecordHeader(input, m_wideVarints, header))
            return status;
        if (!header.isRecord) {
            // A skip run may not pass the descriptors left, so a bad count cannot push the walk
            // past its end.
            if (header.value > total - consumed)
                return Status::WX3ShortRead;
            consumed += header.value;
            walk.advance(header.value);
            continue;
        }
        const WX3PlaneDesc& desc = walk.current();
        const std::uint64_t size = bodySize(header);
        // The body position defaults to just after the header, as when bodies are inline; a walk
        // with a bodies cursor replaces it.
        WX3PositionEntry entry{desc.band, desc.plane, headerPosition,
                               headerPosition + header.headerBytes};
        if (bodies != nullptr) {
            // The bodies lie between the offset field and the header area, in record order.
            if (size > bodiesEnd - *bodies)
                return Status::WX3ShortRead;
            entry.bodyPosition = *bodies;
            *bodies += size;
        } else if (const int status = input.skip(size)) {
            return status;
        }
        if (const int status = store.recordPosition(desc, entry))
            return status;
        ++consumed;
        walk.next();
    }
    const std::uint64_t headerEnd = headerStart + (limit - input.left());
    // The store learns where the headers ended and where the bodies ended; for inline bodies both
    // are the same place.
    store.endRun(headerEnd, bodies != nullptr ? *bodies : headerEnd);
    // Headers that end early leave consumed short of total and give WX3ShortRead; for 12
    // descriptors, the skips and records must add up to 12.
    return consumed == total ? Status::Ok : Status::WX3ShortRead;
}

int WX3FilePlaneReader::startWalkAt(const WX3PlaneDesc& desc, WX3PlaneDescIter& walk) {
    if (!walk.init(m_info, m_orderingKind))
        return Status::WX3UnknownOrdering;
    std::uint64_t ordinal = 0;
    // The pipe ordering computes a subblock's position itself. The pipe is made on first use and
    // kept in m_pipe.
    if (m_orderingKind == kOrderingPipe) {
        if (m_pipe == nullptr)
            if (const int status = OrderingPipe::create(m_info.subblockSize, m_info.levelCount,
                                                        m_info.height, m_info.width, m_pipe))
                return status;
        std::uint32_t row = 0, column = 0;
        m_info.subblockRowColumn(desc.subband, desc.subblock, row, column);
        ordinal = m_pipe->position({desc.subband, row, column});
    } else {
        // Otherwise subblocks run subband by subband, so the ordinal is the count of all subblocks
        // in earlier subbands plus this subblock's index.
        for (std::uint8_t s = 0; s < desc.subband; ++s)
            ordinal += std::uint64_t(m_info.subbands()[s].rows) * m_info.subbands()[s].columns;
        ordinal += desc.subblock;
    }
    walk.start();
    // Each subblock holds bandCount bands of kPlanes planes. Ordinal 3 with 2 bands, band 1 and
    // plane p skips (3 * 2 + 1) * kPlanes + p descriptors.
    walk.advance((ordinal * m_info.bandCount + desc.band) * WX3PlaneDesc::kPlanes + desc.plane);
    return Status::Ok;
}

int WX3FilePlaneReader::takeBody(WX3RecordInput& input, const WX3RecordHeader& header,
                                 std::uint32_t descriptor, const PXBitSet& bands,
                                 std::span<WX3PlaneRecord> records) {
    // A descriptor packs band and plane as band * kPlanes + plane.
    const std::uint32_t band = descriptor / WX3PlaneDesc::kPlanes;
    if (!bands.isSet(std::uint16_t(band)))
        return input.skip(bodySize(header));
    std::size_t row = 0;
    // The slots hold only the wanted bands, packed together. With bands 0 and 2 wanted, band 2
    // takes row 1, which is slots kPlanes to 2 * kPlanes - 1.
    for (std::uint32_t b = 0; b < band; ++b)
        row += bands.isSet(std::uint16_t(b)) ? 1 : 0;
    const std::size_t slot = row * WX3PlaneDesc::kPlanes + descriptor % WX3PlaneDesc::kPlanes;
    if (slot >= records.size())
        return Status::InvalidArgument;
    return readRecordBody(input, header, m_options.distortion, m_options.keyIndexWidth,
                          records[slot]);
}

std::unique_ptr<WX3FilePlaneReader>
createFilePlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                      WX3ReaderStream stream, const WX3FilePlaneReaderOptions& options) {
    std::unique_ptr<WX3FilePlaneReader> made;
    (void)statusOfVoid([&] {
        switch (packet.layout()) {
        case kLayoutInterleaved:
            made = std::make_unique<WX3InterleavedPlaneReader>(info, packet, std::move(stream),
                                                               options);
            break;
        case kLayoutDataFirst:
            made =
                std::make_unique<WX3DataFirstPlaneReader>(info, packet, std::move(stream), options);
            break;
        case kLayoutRasterBlock:
            made = std::make_unique<WX3RasterBlockPlaneReader>(info, packet, std::move(stream),
                                                               options);
            break;
        default:
            break;
        }
    });
    return made;
}

} // namespace Parvix
