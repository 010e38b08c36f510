#pragma once

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/WX3MSPTable.h"
#include "wavix/wx3/WX3Ordering.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3ReadChannel.h"
#include "wavix/wx3/WX3Varint.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Parvix {

class PXBitSet;
class WX3FilePlaneStore;
class WX3ImageInfo;
class WX3PlanesetPacket;
class WX3PlaneRecord;
class WX3PlaneDescIter;

// The stream a reader reads: borrowed, or owned and then closed and deleted with the reader.
class WX3ReaderStream {
public:
    static WX3ReaderStream borrow(PXIOStreamInf& stream);
    static WX3ReaderStream own(std::unique_ptr<PXIOStreamInf> stream);
    WX3ReaderStream(WX3ReaderStream&&) noexcept = default;
    WX3ReaderStream& operator=(WX3ReaderStream&&) = delete;
    ~WX3ReaderStream();
    PXIOStreamInf* get() const { return m_stream; }

private:
    WX3ReaderStream() = default;
    void closeOwned();

    PXIOStreamInf* m_stream = nullptr;
    std::unique_ptr<PXIOStreamInf> m_owned;
};

// How a file plane reader is set up, beside its image and planeset.
struct WX3FilePlaneReaderOptions {
    bool distortion = false;
    std::uint8_t keyIndexWidth = 0;
    // The container keeps its stream open between reads.
    bool keepOpen = false;
    // Read-ahead for bodies (the header channel of data-first data exists always).
    bool channels = false;
};

// Reads one image's plane records out of a planeset packet in a seekable stream: walks the record
// stream once to build a store's index, then reads the records of single subblocks. Every
// position it follows is held inside the packet (and the stream), so that a damaged offset can
// neither send it outside nor make a walk go back over bytes already read. Both walk and reads go
// through positional reads: the index walk reads only the bytes around the headers (a header area
// in large pieces, interleaved records a short window from each header on that its bodies pass
// over), and a subblock whose span the index knows comes in one read of exactly that span.
class WX3FilePlaneReader {
public:
    virtual ~WX3FilePlaneReader();
    WX3FilePlaneReader(const WX3FilePlaneReader&) = delete;
    WX3FilePlaneReader& operator=(const WX3FilePlaneReader&) = delete;

    // Fills the rows of the selected bands (32 records each, in increasing band order) with the
    // records of the subblock whose first record `entry` names; the records start out empty.
    [[nodiscard]] virtual int readComponent(std::uint8_t subband, std::uint32_t subblock,
                                            const WX3PositionEntry& entry, const PXBitSet& bands,
                                            std::span<WX3PlaneRecord> records) = 0;
    // Reports every record of the planeset to the store.
    [[nodiscard]] virtual int buildIndex(WX3FilePlaneStore& store) = 0;
    // From the record at `from`/`entry`, finds the first record of `wanted` in the same subblock
    // row of the subband: entry becomes its place. Status::WX3StoreUnsupported unless the layout
    // keeps its headers apart from the bodies.
    [[nodiscard]] virtual int scanTo(const WX3PlaneDesc& from, WX3PositionEntry& entry,
                                     std::uint32_t wanted, bool& found);

    PXIOStreamInf& stream() { return *m_stream; }
    bool keepsOpen() const { return m_options.keepOpen; }
    WX3ScanCursor& scanCursor() { return m_cursor; }
    const WX3ImageInfo& imageInfo() const { return m_info; }

protected:
    WX3FilePlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                       WX3ReaderStream stream, const WX3FilePlaneReaderOptions& options);

    // Opens the stream when closed and notes where the readable bytes end: the packet's end or
    // the stream's, whichever comes first. Status::WX3KeyWidthUnsupported for a key-index width
    // no record holds.
    [[nodiscard]] int prepare();
    // An input at position, bounded by the end of the readable bytes, through the channel when
    // one is given, else straight from the stream.
    [[nodiscard]] int inputAt(WX3ReadChannel* channel, std::uint64_t position,
                              std::optional<WX3RecordInput>& input);
    // Channel index; made at its first use. Status::WX3NoMemory.
    [[nodiscard]] int channelAt(std::size_t index, std::size_t capacity, WX3ReadChannel*& channel);
    // inputAt through channel index (of the usual capacity) when buffered, else the stream.
    [[nodiscard]] int inputOn(std::size_t index, bool buffered, std::uint64_t position,
                              std::optional<WX3RecordInput>& input);
    // An input over the span [position, end) (end past position) through channel index, which
    // holds the span from one read of the stream.
    [[nodiscard]] int spanInput(std::size_t index, std::uint64_t position, std::uint64_t end,
                                std::optional<WX3RecordInput>& input);
    // Runs walk(input) from position on through the header channel, enlarged while an index is
    // walked and reading sparsely from `firstRead` bytes on unless that is 0 (see
    // WX3ReadChannel::readSparsely); then the channel is let go (the stream standing after the
    // last byte read, which `next` names) and shrunk again. The walk's status wins.
    template <class Walk>
    [[nodiscard]] int walkOnIndexChannel(std::size_t firstRead, std::uint64_t position,
                                         std::uint64_t& next, Walk&& walk) {
        WX3ReadChannel* channel = nullptr;
        if (const int status = channelAt(0, WX3ReadChannel::kCapacity, channel))
            return status;
        if (const int status = channel->resize(WX3ReadChannel::kIndexCapacity))
            return status;
        if (firstRead != 0)
            channel->readSparsely(firstRead);
        std::optional<WX3RecordInput> input;
        int status = inputAt(channel, position, input);
        if (status == Status::Ok)
            status = walk(*input);
        next = channel->position();
        const int released = channel->release();
        const int resized = channel->resize(WX3ReadChannel::kCapacity);
        if (status != Status::Ok)
            return status;
        return released != Status::Ok ? released : resized;
    }
    // Bytes after a record's header: distortion value, key index, data.
    std::uint64_t bodySize(const WX3RecordHeader& header) const;
    // Walks the record headers from the input on, as the store's index needs them. bodies is
    // null for interleaved data (bodies follow their headers); else the running body position,
    // which must stay below bodiesEnd.
    [[nodiscard]] int walkHeaders(WX3FilePlaneStore& store, WX3RecordInput& input,
                                  std::uint64_t headerStart, std::uint64_t* bodies,
                                  std::uint64_t bodiesEnd);
    // A descriptor walk started at `desc`. Status::WX3UnknownOrdering, Status::WX3NoMemory.
    [[nodiscard]] int startWalkAt(const WX3PlaneDesc& desc, WX3PlaneDescIter& walk);
    // Reads the headers of one subblock from the entry's descriptor to the end of its last band
    // (a skip may run on past it: the subblock ends there) and hands each record to take
    // (descriptor within the subblock, header) -> status.
    template <class Take>
    [[nodiscard]] int forSubblockRecords(WX3RecordInput& input, const WX3PositionEntry& entry,
                                         Take&& take) {
        const std::uint64_t end = std::uint64_t(m_bandCount) * WX3PlaneDesc::kPlanes;
        std::uint64_t descriptor = std::uint64_t(entry.band) * WX3PlaneDesc::kPlanes + entry.plane;
        while (descriptor < end) {
            WX3RecordHeader header;
            if (const int status = readRecordHeader(input, m_wideVarints, header))
                return status;
            if (!header.isRecord) {
                descriptor += std::min(header.value, end);
                continue;
            }
            if (const int status = take(std::uint32_t(descriptor), header))
                return status;
            ++descriptor;
        }
        return Status::Ok;
    }
    // Reads a record's body into its band's row, or passes over it when the band is not selected.
    [[nodiscard]] int takeBody(WX3RecordInput& input, const WX3RecordHeader& header,
                               std::uint32_t descriptor, const PXBitSet& bands,
                               std::span<WX3PlaneRecord> records);

    const WX3ImageInfo& m_info;
    WX3ReaderStream m_streamHolder;
    PXIOStreamInf* m_stream;
    WX3FilePlaneReaderOptions m_options;
    std::uint8_t m_orderingKind;
    std::uint8_t m_layout;
    bool m_wideVarints;
    std::uint16_t m_bandCount;
    std::uint64_t m_recordCount;
    std::uint64_t m_planeDataStart;
    std::uint64_t m_payloadStart;
    std::uint64_t m_payloadEnd;
    std::uint64_t m_packetHeaderSize;
    std::uint64_t m_end = 0; // of the readable bytes, known after prepare
    bool m_prepared = false;
    std::vector<std::unique_ptr<WX3ReadChannel>> m_channels;
    std::unique_ptr<OrderingPipe> m_pipe;
    WX3ScanCursor m_cursor;
};

// Layout 0: each header followed by its body.
class WX3InterleavedPlaneReader final : public WX3FilePlaneReader {
public:
    WX3InterleavedPlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                              WX3ReaderStream stream, const WX3FilePlaneReaderOptions& options)
        : WX3FilePlaneReader(info, packet, std::move(stream), options) {}
    int readComponent(std::uint8_t subband, std::uint32_t subblock, const WX3PositionEntry& entry,
                      const PXBitSet& bands, std::span<WX3PlaneRecord> records) override;
    int buildIndex(WX3FilePlaneStore& store) override;
};

// Layout 2: the bodies, then a header area of every skip and record header.
class WX3DataFirstPlaneReader : public WX3FilePlaneReader {
public:
    WX3DataFirstPlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                            WX3ReaderStream stream, const WX3FilePlaneReaderOptions& options)
        : WX3FilePlaneReader(info, packet, std::move(stream), options) {}
    int readComponent(std::uint8_t subband, std::uint32_t subblock, const WX3PositionEntry& entry,
                      const PXBitSet& bands, std::span<WX3PlaneRecord> records) override;
    int buildIndex(WX3FilePlaneStore& store) override;
    int scanTo(const WX3PlaneDesc& from, WX3PositionEntry& entry, std::uint32_t wanted,
               bool& found) override;

protected:
    // One section: its header-area offset field at `field`, counted from `base`; afterwards
    // `next` is the byte after the last header read.
    [[nodiscard]] int walkSection(WX3FilePlaneStore& store, std::uint64_t field, std::uint64_t base,
                                  std::uint64_t& next);
    // The header-area offset's width and what it counts from, for a field at `field`.
    std::uint32_t offsetWidth() const { return m_wideVarints ? 8 : 4; }
    std::uint64_t offsetBase(std::uint64_t field) const;
};

// Layout 3: a block count, then that many data-first sections one after another.
class WX3RasterBlockPlaneReader final : public WX3DataFirstPlaneReader {
public:
    WX3RasterBlockPlaneReader(const WX3ImageInfo& info, const WX3PlanesetPacket& packet,
                              WX3ReaderStream stream, const WX3FilePlaneReaderOptions& options);
    int buildIndex(WX3FilePlaneStore& store) override;
};

// The reader of the planeset's layout (0, 2 or 3); none for another layout or exhausted memory.
std::unique_ptr<WX3FilePlaneReader> createFilePlaneReader(const WX3ImageInfo& info,
                                                          const WX3PlanesetPacket& packet,
                                                          WX3ReaderStream stream,
                                                          const WX3FilePlaneReaderOptions& options);

} // namespace Parvix
