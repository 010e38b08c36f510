#include "wavix/wx3/WX3FilePlaneStore.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3PlaneRecord.h"

namespace Parvix {

namespace {

// Enough for every subblock a 1024 x 1024 window of three components needs at every level (about
// 22 MB in subblocks of 64), so that decoders of neighbouring windows find their common edges
// still there; a bound, not a reservation.
constexpr std::size_t kSharedSubblockBytes = std::size_t{32} << 20;
// Enough for the four subbands of a level of three components held in subblocks of 65535 x 256
// samples (the size is a 16-bit field): a narrow image's coarse subbands, each one subblock.
constexpr std::size_t kLargeSubblockBytes = std::size_t{256} << 20;

} // namespace

WX3FilePlaneStore::WX3FilePlaneStore(WX3ImageInfo info, int memoryModel)
    : WX3PlaneStore(std::move(info)), m_memoryModel(memoryModel),
      m_subblocks(std::make_shared<WX3SharedSubblocks>(kSharedSubblockBytes)),
      m_largeSubblocks(std::make_shared<WX3SharedSubblocks>(kLargeSubblockBytes, true)) {}

int WX3FilePlaneStore::open(WX3FilePlaneReader& reader) {
    m_table.reset();
    m_last = WX3ComponentDesc{};
    m_runOpen = false;
    if (m_memoryModel != kWX3MemoryModelFull && m_memoryModel != kWX3MemoryModelPartial)
        return Status::WX3StoreUnsupported;
    int status = statusOfVoid(
        [&] {
            if (m_memoryModel == kWX3MemoryModelFull)
                m_table = std::make_unique<WX3FullMSPTable>(imageInfo());
            else
                m_table = std::make_unique<WX3PartialMSPTable>(imageInfo());
        },
        Status::WX3NoMemory);
    if (status != Status::Ok)
        return status;
    PXIOStreamInf& stream = reader.stream();
    if (!stream.isOpened())
        status = stream.open();
    if (status == Status::Ok) {
        status = reader.buildIndex(*this);
        if (!reader.keepsOpen()) {
            const int closed = stream.close();
            if (status == Status::Ok)
                status = closed;
        }
    }
    if (status != Status::Ok)
        m_table.reset();
    return status;
}

int WX3FilePlaneStore::recordPosition(const WX3PlaneDesc& desc, const WX3PositionEntry& entry) {
    const WX3ComponentDesc at{desc.subblock, 0, desc.subband};
    if (at == m_last)
        return Status::Ok;
    endRun(entry.headerPosition, entry.bodyPosition);
    m_last = at;
    m_runOpen = true;
    return m_table->insert(desc, entry);
}

void WX3FilePlaneStore::endRun(std::uint64_t headerEnd, std::uint64_t bodyEnd) {
    if (m_runOpen)
        m_table->closeRun(m_last.subband, m_last.subblock, headerEnd, bodyEnd);
    m_runOpen = false;
}

bool WX3FilePlaneStore::contains(std::uint8_t subband, std::uint32_t subblock) const {
    return m_table != nullptr && m_table->contains(subband, subblock);
}

int WX3FilePlaneStore::readComponent(std::uint8_t subband, std::uint32_t subblock,
                                     const PXBitSet& bands, WX3FilePlaneReader& reader,
                                     std::span<WX3PlaneRecord> records) {
    const std::size_t used = std::size_t(bands.setCount()) * WX3PlaneDesc::kPlanes;
    if (records.size() < used)
        return Status::InvalidArgument;
    for (std::size_t i = 0; i < used; ++i)
        records[i] = WX3PlaneRecord{};
    if (m_table == nullptr)
        return Status::Ok;
    bool found = false;
    WX3PositionEntry entry;
    if (const int status = m_table->lookup(subband, subblock, reader, found, entry))
        return status;
    if (!found)
        return Status::Ok;
    return reader.readComponent(subband, subblock, entry, bands, records);
}

} // namespace Parvix
