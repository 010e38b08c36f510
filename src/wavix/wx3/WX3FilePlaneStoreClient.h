#pragma once

#include "wavix/wx3/WX3PlaneStoreClient.h"

#include <memory>

namespace Parvix {

class WX3FilePlaneReader;
class WX3FilePlaneStore;

// A decoder's handle on a file plane store: the store is shared, the reader (with its stream
// clone, channels and scan cursor) belongs to this client alone.
class WX3FilePlaneStoreClient final : public WX3PlaneStoreClient {
public:
    WX3FilePlaneStoreClient(WX3FilePlaneStore& store, std::unique_ptr<WX3FilePlaneReader> reader,
                            PXLock* lock);
    ~WX3FilePlaneStoreClient() override;

    bool hasData(std::uint8_t subband, std::uint32_t first, std::uint32_t last) override;
    // The store's, unless the image is locked: coefficients deciphered under one client's key
    // must not reach a client of another.
    std::shared_ptr<WX3SharedSubblocks> sharedSubblocks() const override;
    std::shared_ptr<WX3SharedSubblocks> largeSubblocks() const override;
    // Opens the client's own stream clone when it is closed, which then stays open for the
    // client's life: a client opens the file once, not once for every step of a read.
    int beginStreamUse() override;

protected:
    int readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                          std::span<WX3PlaneRecord> records) override;

private:
    WX3FilePlaneStore& m_store;
    std::unique_ptr<WX3FilePlaneReader> m_reader;
};

} // namespace Parvix
