#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

class WX3FilePlaneReader;
class WX3ImageInfo;

// Where a subblock's records begin: the first record's band and plane, its header and its body
// (for interleaved data, the byte after the header). The ends, when known (else 0), bound the
// run of the subblock's headers (interleaved: headers and bodies) and of its bodies, so that a
// read takes each span in one piece.
struct WX3PositionEntry {
    std::uint16_t band = 0;
    std::uint8_t plane = 0;
    std::uint64_t headerPosition = 0;
    std::uint64_t bodyPosition = 0;
    std::uint64_t headerEnd = 0;
    std::uint64_t bodyEnd = 0;
    friend bool operator==(const WX3PositionEntry&, const WX3PositionEntry&) = default;
};

// The position table of a file plane store. Filled once while the store opens, then only read,
// so clients on several threads may look up at once.
class WX3MSPTable {
public:
    explicit WX3MSPTable(const WX3ImageInfo& info) : m_info(info) {}
    virtual ~WX3MSPTable() = default;
    WX3MSPTable(const WX3MSPTable&) = delete;
    WX3MSPTable& operator=(const WX3MSPTable&) = delete;

    // Called for the first record of every subblock. Status::WX3NoMemory.
    [[nodiscard]] virtual int insert(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) = 0;
    // found is false when the subblock has no records; a failed forward scan answers its status.
    [[nodiscard]] virtual int lookup(std::uint8_t subband, std::uint32_t subblock,
                                     WX3FilePlaneReader& reader, bool& found,
                                     WX3PositionEntry& entry) const = 0;
    // Whether the subblock has records, without reading anything.
    virtual bool contains(std::uint8_t subband, std::uint32_t subblock) const = 0;
    // The index walk left the subblock's first run of records at these ends. A table that keeps
    // no entry per subblock has nowhere to put them.
    virtual void closeRun(std::uint8_t, std::uint32_t, std::uint64_t, std::uint64_t) {}

protected:
    // False for a subband or subblock outside the image.
    bool inGrid(std::uint8_t subband, std::uint32_t subblock) const;

    const WX3ImageInfo& m_info;
};

// Every subblock's entry (the memory model called "full").
class WX3FullMSPTable final : public WX3MSPTable {
public:
    explicit WX3FullMSPTable(const WX3ImageInfo& info);
    int insert(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) override;
    int lookup(std::uint8_t subband, std::uint32_t subblock, WX3FilePlaneReader& reader,
               bool& found, WX3PositionEntry& entry) const override;
    bool contains(std::uint8_t subband, std::uint32_t subblock) const override;
    void closeRun(std::uint8_t subband, std::uint32_t subblock, std::uint64_t headerEnd,
                  std::uint64_t bodyEnd) override;

private:
    static constexpr std::size_t kChunk = 1024;
    struct Slot {
        bool used = false;
        WX3PositionEntry entry;
    };
    using Chunk = std::array<Slot, kChunk>;
    const Slot* slotOf(std::uint8_t subband, std::uint32_t subblock) const;
    Slot* slotOf(std::uint8_t subband, std::uint32_t subblock) {
        return const_cast<Slot*>(std::as_const(*this).slotOf(subband, subblock));
    }

    // Per subband, chunks of 1024 slots made as entries arrive; none for a subband without any.
    std::vector<std::vector<std::unique_ptr<Chunk>>> m_chunks;
};

// One entry per subblock row and a bit per subblock (the memory model called "partial"): the
// other subblocks of a row are found by scanning forward from the row's entry or from the
// reader's cursor.
class WX3PartialMSPTable final : public WX3MSPTable {
public:
    explicit WX3PartialMSPTable(const WX3ImageInfo& info);
    int insert(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) override;
    int lookup(std::uint8_t subband, std::uint32_t subblock, WX3FilePlaneReader& reader,
               bool& found, WX3PositionEntry& entry) const override;
    bool contains(std::uint8_t subband, std::uint32_t subblock) const override;

private:
    static constexpr std::uint32_t kNoColumn = 0xFFFFFFFF;
    struct Row {
        std::uint32_t column = kNoColumn; // the row's first subblock with records
        WX3PositionEntry entry;
    };
    struct Subband {
        std::vector<Row> rows;
        std::vector<std::uint8_t> bits; // one per subblock, in subblock order
    };
    std::vector<Subband> m_subbands;
};

// The reader's memory of its last forward scan in a partial table.
struct WX3ScanCursor {
    bool valid = false;
    std::uint8_t subband = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    WX3PositionEntry entry;
};

} // namespace Parvix
