/*
 * Answers a decoder's questions about one image through a shared file plane store while reading
 * with a reader of its own. hasData asks the store's table subblock by subblock, and
 * readStoredRecords hands the client's band selection and reader to the store. beginStreamUse
 * opens the reader's stream before reads. The shared subblock caches are handed out only when no
 * lock is set.
 */
#include "wavix/wx3/WX3FilePlaneStoreClient.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

WX3FilePlaneStoreClient::WX3FilePlaneStoreClient(WX3FilePlaneStore& store,
                                                 std::unique_ptr<WX3FilePlaneReader> reader,
                                                 PXLock* lock)
    : WX3PlaneStoreClient(store.imageInfo().bandCount, lock), m_store(store),
      m_reader(std::move(reader)) {}

WX3FilePlaneStoreClient::~WX3FilePlaneStoreClient() = default;

bool WX3FilePlaneStoreClient::hasData(std::uint8_t subband, std::uint32_t first,
                                      std::uint32_t last) {
    const auto& subbands = m_store.imageInfo().subbands();
    if (subband >= subbands.size())
        return false;
    // The subband holds rows x columns subblocks, and the loop stops at whichever of last and
    // count - 1 is smaller: first = 0, last = 100 on a 4 x 5 grid tests subblocks 0 to 19 only.
    // The 64-bit counter cannot wrap at last = UINT32_MAX.
    const std::uint64_t count = std::uint64_t(subbands[subband].rows) * subbands[subband].columns;
    for (std::uint64_t subblock = first; subblock <= last && subblock < count; ++subblock)
        if (m_store.contains(subband, std::uint32_t(subblock)))
            return true;
    return false;
}

std::shared_ptr<WX3SharedSubblocks> WX3FilePlaneStoreClient::sharedSubblocks() const {
    if (lock() != nullptr)
        return nullptr;
    return m_store.sharedSubblocks();
}

std::shared_ptr<WX3SharedSubblocks> WX3FilePlaneStoreClient::largeSubblocks() const {
    if (lock() != nullptr)
        return nullptr;
    return m_store.largeSubblocks();
}

int WX3FilePlaneStoreClient::beginStreamUse() {
    PXIOStreamInf& stream = m_reader->stream();
    return stream.isOpened() ? Status::Ok : stream.open();
}

int WX3FilePlaneStoreClient::readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                                               std::span<WX3PlaneRecord> records) {
    return m_store.readComponent(subband, subblock, bandSelection(), *m_reader, records);
}

} // namespace Parvix
