#pragma once

#include "wavix/wx3/WX3PlaneStoreClient.h"

#include <cstdint>

namespace Parvix {

class WX3ClientPlaneStore;

// A decoder's and the streaming client's handle on a client plane store.
class WX3ClientPlaneStoreClient final : public WX3PlaneStoreClient {
public:
    // lock: the image's, for deciphering records as they are read; null when not locked.
    WX3ClientPlaneStoreClient(WX3ClientPlaneStore& store, PXLock* lock);

    bool hasData(std::uint8_t subband, std::uint32_t first, std::uint32_t last) override;
    // Once per rise of the store's update count.
    bool hasChanged() override;

    WX3ClientPlaneStore& store() const { return m_store; }

protected:
    int readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                          std::span<WX3PlaneRecord> records) override;

private:
    WX3ClientPlaneStore& m_store;
    std::uint32_t m_seen = 0;
};

} // namespace Parvix
