/*
 * Adapts a client plane store to the plane-store client interface: presence tests and record reads
 * go to the store, and change detection compares its update count with the last one this handle
 * saw.
 */
#include "wavix/wx3/WX3ClientPlaneStoreClient.h"

#include "wavix/wx3/WX3ClientPlaneStore.h"

namespace Parvix {

// m_seen starts at the store's current count, so hasChanged reports false until the store next
// updates.
WX3ClientPlaneStoreClient::WX3ClientPlaneStoreClient(WX3ClientPlaneStore& store, PXLock* lock)
    : WX3PlaneStoreClient(store.imageInfo().bandCount, lock), m_store(store),
      m_seen(store.updateCount()) {}

bool WX3ClientPlaneStoreClient::hasData(std::uint8_t subband, std::uint32_t first,
                                        std::uint32_t last) {
    // A 64-bit counter lets the loop end when last is the uint32 maximum; first above last yields
    // false.
    for (std::uint64_t subblock = first; subblock <= last; ++subblock)
        if (m_store.hasData(subband, std::uint32_t(subblock)))
            return true;
    return false;
}

bool WX3ClientPlaneStoreClient::hasChanged() {
    const std::uint32_t now = m_store.updateCount();
    // Inequality rather than greater-than, so a count that wraps still reports a change.
    const bool changed = now != m_seen;
    m_seen = now;
    return changed;
}

int WX3ClientPlaneStoreClient::readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                                                 std::span<WX3PlaneRecord> records) {
    return m_store.copyRecords(subband, subblock, bandSelection(), records);
}

} // namespace Parvix
