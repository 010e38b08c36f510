/*
 * Gives a streamed image its plane source. open first runs the base open, then builds a client
 * plane store over the image info and initialises it with the bucket and entry counts.
 * createStoreClient hands out clients of that store, guarded by the security packet's lock when
 * there is one.
 */
#include "wavix/net/WX3NetSimpleSources.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3ClientPlaneStoreClient.h"

namespace Parvix {

WX3NetSimpleImageSource::WX3NetSimpleImageSource(WX3NetSimpleContainer& container,
                                                 std::uint32_t imageId)
    : WX3ImageSource(container, imageId) {}

WX3NetSimplePlaneSource::WX3NetSimplePlaneSource(WX3NetSimpleImageSource& image,
                                                 std::uint64_t cacheEntries,
                                                 std::uint64_t hashBuckets)
    : WX3PlaneSource(image), m_entries(cacheEntries), m_buckets(hashBuckets) {}

WX3NetSimplePlaneSource::~WX3NetSimplePlaneSource() = default;

int WX3NetSimplePlaneSource::open() {
    if (const int status = WX3PlaneSource::open())
        return status;
    std::unique_ptr<WX3ClientPlaneStore> store;
    if (statusOfVoid([&] { store = std::make_unique<WX3ClientPlaneStore>(imageInfo()); }) !=
        Status::Ok)
        return Status::WX3NoMemory;
    // init takes buckets before entries, the reverse of the constructor's order.
    if (const int status = store->init(m_buckets, m_entries))
        return status;
    // The store is kept and installed only after init succeeds, so a failed open leaves store()
    // null.
    m_store = std::move(store);
    setPlaneStore(m_store.get());
    return Status::Ok;
}

std::unique_ptr<WX3PlaneStoreClient> WX3NetSimplePlaneSource::createStoreClient() {
    // Before a successful open there is no store, and so no client.
    if (m_store == nullptr)
        return nullptr;
    PXLock* lock = security() != nullptr ? security()->lock() : nullptr;
    std::unique_ptr<WX3PlaneStoreClient> client;
    (void)statusOfVoid(
        [&] { client = std::make_unique<WX3ClientPlaneStoreClient>(*m_store, lock); });
    // Null also when the client could not be allocated.
    return client;
}

} // namespace Parvix
