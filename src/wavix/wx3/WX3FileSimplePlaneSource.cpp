/*
 * Opens a plane source over a container stream and gives it a plane store whose index the
 * container shares among the plane sources of one image. open opens the container stream only
 * around the base class's open, then picks a memory model from the environment, the requested
 * model and the planeset. It then asks the container for the shared store, handing it buildStore
 * as the way to make one, which reads the index through a clone of the container stream.
 * Afterwards createStoreClient gives each caller a reader over its own clone plus the store and
 * the security lock, and countComponentSizes walks the planes through such a client to total each
 * band's record bytes.
 */
#include "wavix/wx3/WX3FileSimplePlaneSource.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FilePlaneStoreClient.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <cstdlib>

namespace Parvix {

// m_model starts as the requested model, so memoryModel() reports that until an open chooses
// another.
WX3FileSimplePlaneSource::WX3FileSimplePlaneSource(WX3FileSimpleImageSource& image, int memoryModel)
    : WX3PlaneSource(image), m_container(image.fileContainer()), m_requestedModel(memoryModel),
      m_model(memoryModel) {}

WX3FileSimplePlaneSource::~WX3FileSimplePlaneSource() = default;

int WX3FileSimplePlaneSource::open() {
    // The stream is open only for the base open; it is closed before either status is checked, so
    // a failing base open still closes it.
    if (const int status = m_container.openStream())
        return status;
    const int opened = WX3PlaneSource::open();
    const int closed = m_container.closeStream();
    // The base open's status takes precedence over the close's.
    if (opened != Status::Ok)
        return opened;
    if (closed != Status::Ok)
        return closed;

    const WX3ImageInfo& info = imageInfo();
    const WX3PlanesetPacket& planes = *planeset();
    // The environment variable is consulted on every open, with the requested model passed
    // alongside it.
    int model = wx3MemoryModelNamed(std::getenv("PX_WX3_MEMORY_MODEL"), m_requestedModel);
    // The size estimate is worked out only for the default model; for an explicit model it is 0,
    // and the ordering, layout and version byte go to chooseWX3MemoryModel either way.
    const std::uint64_t estimate =
        model == kWX3MemoryModelDefault
            ? wx3FullModelEstimate(info.planeCount, info.totalSubblocks(), info.bandCount,
                                   planes.recordCount())
            : 0;
    model = chooseWX3MemoryModel(model, estimate, planes.orderingKind(), planes.layout(),
                                 planes.packetType().version1());
    // Recorded before the store is fetched, so memoryModel() reflects this open's choice even when
    // getting the store fails.
    m_model = model;

    // The base class drops its raw pointer before the shared store is released, so it never points
    // at a store this source no longer holds. If getting the store fails, both stay empty.
    setPlaneStore(nullptr);
    m_store.reset();
    std::shared_ptr<WX3FilePlaneStore> store;
    // The lambda captures model by reference, so a store built through it uses the model chosen
    // just above.
    if (const int status = m_container.sharedPlaneStore(
            planes, info, model,
            [&](std::unique_ptr<WX3FilePlaneStore>& made) { return buildStore(model, made); },
            store))
        return status;
    m_store = std::move(store);
    setPlaneStore(m_store.get());
    return Status::Ok;
}

int WX3FileSimplePlaneSource::buildStore(int model, std::unique_ptr<WX3FilePlaneStore>& made) {
    // Each store reads through its own clone rather than the container stream; no clone gives
    // WX3PositionFailed.
    std::unique_ptr<PXIOStreamInf> clone = m_container.cloneStream();
    if (clone == nullptr)
        return Status::WX3PositionFailed;
    // statusOfVoid turns an allocation failure into WX3NoMemory.
    if (const int status =
            statusOfVoid([&] { made = std::make_unique<WX3FilePlaneStore>(imageInfo(), model); },
                         Status::WX3NoMemory))
        return status;
    // The index is built without read-ahead for bodies: its walk passes over them.
    std::unique_ptr<WX3FilePlaneReader> reader = makeReader(*made, std::move(clone), false);
    // A null reader gives WX3StoreUnsupported; the store made above is left in made, unopened.
    if (reader == nullptr)
        return Status::WX3StoreUnsupported;
    // The store builds its index through this reader; the reader is destroyed when buildStore
    // returns.
    return made->open(*reader);
}

std::unique_ptr<WX3FilePlaneReader>
WX3FileSimplePlaneSource::makeReader(const WX3FilePlaneStore& store,
                                     std::unique_ptr<PXIOStreamInf> clone, bool channels) {
    const WX3ImageInfo& info = store.imageInfo();
    // Distortion and key width come from the store's image info, keepsOpen from the container, and
    // channels is the caller's read-ahead choice.
    const WX3FilePlaneReaderOptions options{info.distortion != 0, info.keyIndexWidth,
                                            m_container.keepsOpen(), channels};
    return createFilePlaneReader(info, *planeset(), WX3ReaderStream::own(std::move(clone)),
                                 options);
}

std::unique_ptr<WX3PlaneStoreClient> WX3FileSimplePlaneSource::createStoreClient() {
    // Null before a successful open, since only open sets m_store.
    if (m_store == nullptr)
        return nullptr;
    std::unique_ptr<PXIOStreamInf> clone = m_container.cloneStream();
    if (clone == nullptr)
        return nullptr;
    std::unique_ptr<WX3FilePlaneReader> reader =
        makeReader(*m_store, std::move(clone), std::getenv("WX3_USE_STREAM_BUFFERS") != nullptr);
    if (reader == nullptr)
        return nullptr;
    // Without a security packet the client gets no lock.
    PXLock* lock = security() != nullptr ? security()->lock() : nullptr;
    std::unique_ptr<WX3PlaneStoreClient> client;
    (void)statusOfVoid(
        [&] {
            // An allocation failure is only seen by the caller as a null result; the status from
            // statusOfVoid is dropped.
            client = std::make_unique<WX3FilePlaneStoreClient>(*m_store, std::move(reader), lock);
        },
        Status::WX3NoMemory);
    return client;
}

int WX3FileSimplePlaneSource::countComponentSizes(std::vector<std::uint64_t>& sums) {
    std::unique_ptr<WX3PlaneStoreClient> client = createStoreClient();
    if (client == nullptr)
        return Status::WX3PositionFailed;
    // sums is reset to bandCount zeros, so totals from an earlier call are discarded: 3 bands give
    // {0, 0, 0}.
    if (const int status =
            statusOfVoid([&] { sums.assign(imageInfo().bandCount, 0); }, Status::WX3NoMemory))
        return status;
    ComponentSizeCounter counter(sums);
    WX3PlaneInfoTool walk;
    walk.setSource(imageInfo(), *client);
    // The counter adds each visited record in turn; its status is the walk's status.
    return walk.visitPlanes(counter, false);
}

int WX3FileSimplePlaneSource::ComponentSizeCounter::visitPlane(const WX3PlaneDesc& plane,
                                                               const WX3PlaneRecord& record) {
    // A record counts if either flag is set; bands at or past sums.size() are skipped. Example:
    // lengths 100 and 40 on band 1 give sums[1] = 140.
    if ((record.flags & (WX3PlaneRecord::kHeaderKnown | WX3PlaneRecord::kPresent)) != 0 &&
        plane.band < m_sums.size())
        m_sums[plane.band] += record.length;
    return Status::Ok;
}

} // namespace Parvix
