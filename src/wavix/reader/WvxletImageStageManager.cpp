/*
 * Builds the readers of a server image from the schema the connection returns. openConnection asks
 * for the schema, then either keeps a reply that is not a message stream as the package of one WX2
 * image, or parses it as a WX3NetSimpleContainer and keeps that; both paths end in listImages with
 * the matching version. The reader factories each build one image's reader: WX2 readers read a
 * schema package under m_packageLock, while WX3 and WX4 readers are made over the container by one
 * shared template. Every reader receives the manager's key scope before it is opened.
 */
#include "wavix/reader/WvxletImageStageManager.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/server/PXIServerConnection.h"
#include "wavix/net/WX2letImageReader.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/reader/WX3letSingleImageReader.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"

#include <new>

namespace Parvix {

namespace {

// The identification of a single WX2 image, which has no file header of its own.
constexpr std::array<std::uint8_t, 4> WX2Version{2, 0, 0, 0};

// Shared by the WX3 and WX4 factories; both need a container, so a lone WX2 package (null
// container) yields WavixBadImageKind.
template <class Reader>
int createStreamedReader(WvxletImageStageManager& manager, WX3NetSimpleContainer* container,
                         std::uint32_t imageId, StageRef<WavixSingleImageReaderBase>& out) {
    if (!container)
        return Status::WavixBadImageKind;
    StageRef<Reader> reader = Reader::create();
    if (!reader)
        return Status::NoMemory;
    // Before init, which binds the image's lock to the scope.
    manager.shareKeyScope(*reader);
    // Both generations use the WX3 reader's cache sizes; on failure the local reference releases
    // the reader and out is left as it was.
    if (const int status = reader->init(
            &manager, *container, imageId, nullptr, manager.memoryOption(), manager.streamOption(),
            WX3letSingleImageReader::kCacheEntries, WX3letSingleImageReader::kHashBuckets))
        return status;
    // out takes its own reference; the local one is dropped on return.
    out.assign(reader.get());
    return Status::Ok;
}

} // namespace

StageRef<WvxletImageStageManager> WvxletImageStageManager::create() {
    return StageRef<WvxletImageStageManager>::adopt(new (std::nothrow) WvxletImageStageManager);
}

WvxletImageStageManager::~WvxletImageStageManager() = default;

int WvxletImageStageManager::openConnection(PXIServerConnection& connection, int memoryOption,
                                            int streamOption) {
    std::unique_ptr<PXIOStreamInf> reply;
    if (const int status = connection.requestSchema(reply))
        return status;
    // A request that succeeds but gives no reply is still a failure.
    if (!reply)
        return Status::Failure;
    // Rewound so the kind check and the container both read from the start.
    if (const int status = reply->seek(0, PXSeekBegin))
        return status;
    // Anything that is not a message stream is taken as one WX2 package; it is kept because
    // createWX2Reader reads it again later.
    if (!isMessageStream(*reply)) {
        m_package = std::move(reply);
        return listImages(nullptr, WX2Version, memoryOption, streamOption);
    }
    std::unique_ptr<WX3NetSimpleContainer> container;
    // Construction runs inside statusOfVoid, so a failure there comes back as a status.
    if (const int status =
            statusOfVoid([&] { container = std::make_unique<WX3NetSimpleContainer>(*reply); }))
        return status;
    if (const int status = container->open())
        return status;
    // The container copied what it needs of the reply.
    reply.reset();
    // Set only after the container opened, so netContainer() stays null when opening fails.
    m_netContainer = std::move(container);
    const WX3VersionRecord& record = m_netContainer->versionRecord();
    // The container's version record supplies the four version fields that the WX2 path takes from
    // WX2Version.
    return listImages(m_netContainer.get(),
                      {record.generation, record.major, record.minor, record.revision},
                      memoryOption, streamOption);
}

int WvxletImageStageManager::selectMemoryOption() {
    // Every server image uses MemoryServer, whatever option was asked for; this never fails.
    setMemoryOption(MemoryServer);
    return Status::Ok;
}

int WvxletImageStageManager::createWX2Reader(std::uint32_t imageId,
                                             StageRef<WavixSingleImageReaderBase>& out) {
    // Held through the seek and the reader's open, so another thread cannot move the package's
    // position between them.
    const std::lock_guard lock(m_packageLock);
    PXIOStreamInf* package =
        m_netContainer ? m_netContainer->findForeignHeader(imageId) : m_package.get();
    if (!package)
        return Status::WavixDatabaseException;
    if (const int status = package->seek(0, PXSeekBegin))
        return status;
    StageRef<WX2letImageReader> reader = WX2letImageReader::create();
    if (!reader)
        return Status::NoMemory;
    shareKeyScope(*reader);
    if (const int status =
            reader->open(this, *package, nullptr, memoryOption(), streamOption(),
                         WX2letImageReader::kDefaultCacheEntries, kWX2CacheByteLimit))
        return status;
    out.assign(reader.get());
    return Status::Ok;
}

int WvxletImageStageManager::createWX3Reader(std::uint32_t imageId,
                                             StageRef<WavixSingleImageReaderBase>& out) {
    return createStreamedReader<WX3letSingleImageReader>(*this, m_netContainer.get(), imageId, out);
}

int WvxletImageStageManager::createWX4Reader(std::uint32_t imageId,
                                             StageRef<WavixSingleImageReaderBase>& out) {
    return createStreamedReader<WX4letSingleImageReader>(*this, m_netContainer.get(), imageId, out);
}

} // namespace Parvix
