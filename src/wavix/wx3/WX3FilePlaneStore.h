#pragma once

#include "wavix/wx3/WX3MSPTable.h"
#include "wavix/wx3/WX3PlaneStore.h"
#include "wavix/wx3/WX3SharedSubblocks.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

class PXBitSet;
class WX3FilePlaneReader;
class WX3PlaneRecord;

// Memory models of the position table.
inline constexpr int kWX3MemoryModelFull = 2;
inline constexpr int kWX3MemoryModelPartial = 3;

// The plane records of an image in a seekable stream, found through a table of where each
// subblock's records begin. The table is built once by open and only read afterwards; every read
// goes through the caller's own reader, so clients on several threads share the store without a
// lock.
class WX3FilePlaneStore final : public WX3PlaneStore {
public:
    WX3FilePlaneStore(WX3ImageInfo info, int memoryModel);

    // Builds the table through the reader's index walk. Status::WX3StoreUnsupported for a memory
    // model other than full or partial; a failed open leaves no table.
    [[nodiscard]] int open(WX3FilePlaneReader& reader);
    // Called by the index walk for every record; the first of each subblock goes into the table,
    // and the run of the subblock before it ends where it begins.
    [[nodiscard]] int recordPosition(const WX3PlaneDesc& desc, const WX3PositionEntry& entry);
    // Called by the index walk where a walk (a raster block's section, or the whole record
    // stream) ends: the last run ends there, the next walk's first record starts a new one.
    void endRun(std::uint64_t headerEnd, std::uint64_t bodyEnd);
    // Empties the rows of the selected bands (32 records each), then fills them with the
    // subblock's records, if it has any.
    [[nodiscard]] int readComponent(std::uint8_t subband, std::uint32_t subblock,
                                    const PXBitSet& bands, WX3FilePlaneReader& reader,
                                    std::span<WX3PlaneRecord> records);
    bool contains(std::uint8_t subband, std::uint32_t subblock) const;
    int memoryModel() const { return m_memoryModel; }
    // The decoded subblocks that the decoders of this store's image share while they read.
    const std::shared_ptr<WX3SharedSubblocks>& sharedSubblocks() const { return m_subblocks; }
    // The subblocks larger than a scene, decoded and colour-transformed, that the scenes of a
    // view read whole; kept after their decoders are gone.
    const std::shared_ptr<WX3SharedSubblocks>& largeSubblocks() const { return m_largeSubblocks; }

private:
    int m_memoryModel;
    std::shared_ptr<WX3SharedSubblocks> m_subblocks;
    std::shared_ptr<WX3SharedSubblocks> m_largeSubblocks;
    std::unique_ptr<WX3MSPTable> m_table;
    WX3ComponentDesc m_last; // the subblock of the last record reported
    bool m_runOpen = false;  // whether m_last's run has not ended yet
};

} // namespace Parvix
