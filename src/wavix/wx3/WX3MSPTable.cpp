/*
 * Keeps, per subband and subblock, where a subblock's records begin in a file plane store, in one
 * of two layouts chosen by the memory model. The full table stores each subblock's first entry in
 * 1024-slot chunks, made only when a subblock in their range arrives, and answers lookups
 * directly; closeRun later adds the ends of that first run. The partial table keeps a presence bit
 * per subblock and one entry per subblock row. Its lookup resolves other subblocks by asking the
 * reader to scan forward, then stores the result in the reader's cursor so that a later lookup
 * further along the row can start there. Both tables ignore subbands or subblocks outside the
 * image.
 */
#include "wavix/wx3/WX3MSPTable.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

namespace {

std::uint64_t subblocksOf(const WX3Subband& band) {
    // The count is widened to 64 bits before multiplying, so a grid of 70000 by 70000 subblocks
    // does not wrap a 32-bit product.
    return std::uint64_t(band.rows) * band.columns;
}

} // namespace

bool WX3MSPTable::inGrid(std::uint8_t subband, std::uint32_t subblock) const {
    return subband < m_info.subbands().size() && subblock < subblocksOf(m_info.subbands()[subband]);
}

WX3FullMSPTable::WX3FullMSPTable(const WX3ImageInfo& info) : WX3MSPTable(info) {
    // There is one chunk list per subband, left empty until that subband gets its first entry.
    m_chunks.resize(info.subbands().size());
}

int WX3FullMSPTable::insert(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) {
    // An entry outside the image is dropped and still answers Ok, so the caller carries on.
    if (!inGrid(desc.subband, desc.subblock))
        return Status::Ok;
    return statusOfVoid(
        [&] {
            auto& chunks = m_chunks[desc.subband];
            // The chunk list is sized on the subband's first insert to the rounded-up chunk count:
            // 2500 subblocks give (2500 + 1023) / 1024 = 3 chunks.
            if (chunks.empty())
                chunks.resize(std::size_t(
                    (subblocksOf(m_info.subbands()[desc.subband]) + kChunk - 1) / kChunk));
            auto& chunk = chunks[desc.subblock / kChunk];
            if (chunk == nullptr)
                chunk = std::make_unique<Chunk>();
            // Subblock 2049 lands in chunk 2049 / 1024 = 2, slot 2049 % 1024 = 1.
            Slot& slot = (*chunk)[desc.subblock % kChunk];
            // The first entry of a subblock is where its records begin; any later run of the
            // same subblock (another raster block) is reached from there.
            if (!slot.used)
                slot = Slot{true, entry};
        },
        Status::WX3NoMemory);
}

const WX3FullMSPTable::Slot* WX3FullMSPTable::slotOf(std::uint8_t subband,
                                                     std::uint32_t subblock) const {
    if (!inGrid(subband, subblock))
        return nullptr;
    const auto& chunks = m_chunks[subband];
    if (chunks.empty() || chunks[subblock / kChunk] == nullptr)
        return nullptr;
    const Slot& slot = (*chunks[subblock / kChunk])[subblock % kChunk];
    return slot.used ? &slot : nullptr;
}

int WX3FullMSPTable::lookup(std::uint8_t subband, std::uint32_t subblock, WX3FilePlaneReader&,
                            bool& found, WX3PositionEntry& entry) const {
    // The reader goes unused here: every subblock with records has its own slot, so no scan is
    // needed.
    const Slot* slot = slotOf(subband, subblock);
    found = slot != nullptr;
    if (found)
        entry = slot->entry;
    return Status::Ok;
}

void WX3FullMSPTable::closeRun(std::uint8_t subband, std::uint32_t subblock,
                               std::uint64_t headerEnd, std::uint64_t bodyEnd) {
    // Only the first run ends here: a later one (another raster block) is read on from it.
    Slot* slot = slotOf(subband, subblock);
    // A nonzero headerEnd means the run was already closed, so a second call for the same subblock
    // changes nothing; a subblock without a slot has nowhere to keep the ends.
    if (slot == nullptr || slot->entry.headerEnd != 0)
        return;
    slot->entry.headerEnd = headerEnd;
    slot->entry.bodyEnd = bodyEnd;
}

bool WX3FullMSPTable::contains(std::uint8_t subband, std::uint32_t subblock) const {
    return slotOf(subband, subblock) != nullptr;
}

WX3PartialMSPTable::WX3PartialMSPTable(const WX3ImageInfo& info) : WX3MSPTable(info) {
    m_subbands.resize(info.subbands().size());
}

int WX3PartialMSPTable::insert(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) {
    if (!inGrid(desc.subband, desc.subblock))
        return Status::Ok;
    return statusOfVoid(
        [&] {
            const WX3Subband& grid = m_info.subbands()[desc.subband];
            Subband& table = m_subbands[desc.subband];
            // Both vectors are made on the subband's first insert: one Row per subblock row and
            // ceil(subblocks / 8) bytes of bits, so 3 rows of 10 columns take 4 bytes.
            if (table.rows.empty()) {
                table.rows.resize(grid.rows);
                table.bits.resize(std::size_t((subblocksOf(grid) + 7) / 8));
            }
            // With 10 columns, subblock 23 is row 2, column 3, and it sets bit 23 % 8 = 7 of byte
            // 2.
            const std::uint32_t row = desc.subblock / grid.columns;
            const std::uint32_t column = desc.subblock % grid.columns;
            table.bits[desc.subblock / 8] =
                std::uint8_t(table.bits[desc.subblock / 8] | (1u << (desc.subblock % 8)));
            // Only the first subblock inserted into a row becomes the row's entry; later ones are
            // reached by scanning from it.
            if (table.rows[row].column == kNoColumn)
                table.rows[row] = Row{column, entry};
        },
        Status::WX3NoMemory);
}

bool WX3PartialMSPTable::contains(std::uint8_t subband, std::uint32_t subblock) const {
    if (!inGrid(subband, subblock) || m_subbands[subband].bits.empty())
        return false;
    return (m_subbands[subband].bits[subblock / 8] >> (subblock % 8) & 1u) != 0;
}

int WX3PartialMSPTable::lookup(std::uint8_t subband, std::uint32_t subblock,
                               WX3FilePlaneReader& reader, bool& found,
                               WX3PositionEntry& entry) const {
    // found starts false, so every early return below reports no records.
    found = false;
    if (!contains(subband, subblock))
        return Status::Ok;
    const std::uint32_t columns = m_info.subbands()[subband].columns;
    const std::uint32_t row = subblock / columns;
    const std::uint32_t column = subblock % columns;
    const Row& start = m_subbands[subband].rows[row];
    if (start.column == kNoColumn)
        return Status::Ok;
    std::uint32_t fromColumn = start.column;
    entry = start.entry;
    WX3ScanCursor& cursor = reader.scanCursor();
    // The cursor replaces the row's entry as the start only in the same subband and row, at or
    // after that entry and not past the target. With the row entry at column 2 and the cursor at
    // 5, a lookup of column 7 scans from 5, but a lookup of column 4 scans from 2.
    if (cursor.valid && cursor.subband == subband && cursor.row == row && cursor.column <= column &&
        cursor.column >= fromColumn) {
        fromColumn = cursor.column;
        entry = cursor.entry;
    }
    // The start is itself the target, so its entry answers without reading.
    if (fromColumn == column) {
        found = true;
        return Status::Ok;
    }
    // The scan begins at the chosen start's subblock, band and plane, and a nonzero scan status is
    // passed on unchanged.
    WX3PlaneDesc from{subband, row * columns + fromColumn, entry.band, entry.plane};
    if (const int status = reader.scanTo(from, entry, subblock, found))
        return status;
    // Only a successful scan moves the cursor. The cursor lives in the reader, so lookups leave
    // the table itself unchanged.
    if (found)
        cursor = WX3ScanCursor{true, subband, row, column, entry};
    return Status::Ok;
}

} // namespace Parvix
