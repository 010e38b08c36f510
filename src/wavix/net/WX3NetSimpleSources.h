#pragma once

#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3PlaneSource.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class WX3ClientPlaneStore;
class WX3NetSimpleContainer;

// One streamed image of a net container.
class WX3NetSimpleImageSource final : public WX3ImageSource {
public:
    WX3NetSimpleImageSource(WX3NetSimpleContainer& container, std::uint32_t imageId);
};

// The plane source of a streamed image: its plane records arrive piecemeal into a client plane
// store that this source creates and owns.
class WX3NetSimplePlaneSource final : public WX3PlaneSource {
public:
    WX3NetSimplePlaneSource(WX3NetSimpleImageSource& image, std::uint64_t cacheEntries,
                            std::uint64_t hashBuckets);
    ~WX3NetSimplePlaneSource() override;

    // The planeset and security packets (2010 without a planeset), then the store sized with the
    // entries and buckets (2012 when it cannot be had, else the store's status).
    [[nodiscard]] int open() override;
    std::unique_ptr<WX3PlaneStoreClient> createStoreClient() override;

    // Null before a successful open.
    WX3ClientPlaneStore* store() const { return m_store.get(); }

private:
    std::uint64_t m_entries;
    std::uint64_t m_buckets;
    std::unique_ptr<WX3ClientPlaneStore> m_store;
};

} // namespace Parvix
