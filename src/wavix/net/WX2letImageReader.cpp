#include "wavix/net/WX2letImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/server/PXIServerConnection.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2PackageWriter.h"
#include "wavix/net/WX2ReplyIntake.h"
#include "wavix/net/WX2Requests.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/reader/WavixMetadataTags.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <new>

namespace Parvix {

namespace {

// The same area one level coarser.
PXISceneRect halvedScene(const PXISceneRect& scene) {
    return {scene.x() * 0.5, scene.y() * 0.5, scene.width() * 0.5, scene.height() * 0.5,
            scene.magnification() * 0.5};
}

// The builder's budget: a request may take the whole budget, while one of the maximum request
// size is already too long. -1 stays no limit.
std::uint32_t requestBudget(std::int32_t maxRequestSize) {
    return maxRequestSize < 0 ? std::uint32_t(-1) : std::uint32_t(maxRequestSize) - 1;
}

} // namespace

StageRef<WX2letImageReader> WX2letImageReader::create() {
    auto* reader = new (std::nothrow) WX2letImageReader;
    if (reader)
        (void)reader->setStripHeight(StripRows);
    return StageRef<WX2letImageReader>::adopt(reader);
}

WX2letImageReader::~WX2letImageReader() {
    // The database and its subbands read from the cache.
    dropDatabase();
    m_streamed.reset();
    m_cache.reset();
}

int WX2letImageReader::open(PXIReferenceCountedObject* manager, PXIOStreamInf& schema,
                            PXIOStreamInf* worldFile, int memoryOption, int streamOption,
                            std::uint32_t cacheEntries, std::uint64_t cacheByteLimit) {
    setStageManager(manager);
    if (const int status = initialize(false))
        return status;
    if (const int status = makeCipher())
        return status;
    WX2Msg package;
    if (const int status = statusOf([&] { return package.read(schema); }))
        return status == Status::NoMemory ? status : Status::WavixDatabaseException;
    int status = Status::Ok;
    try {
        status = statusOf([&] {
            m_cache = std::make_unique<WX2BlockCache>(cacheEntries, cacheByteLimit);
            m_streamed = std::make_shared<WX2WvxletDBInfo>(*m_cache, *m_metadata);
            return m_streamed->loadSchema(package);
        });
    } catch (const PXUtilException& e) {
        status = e.status();
    } catch (...) {
        status = Status::WavixDatabaseException;
    }
    if (status != Status::Ok) {
        m_streamed.reset();
        return status;
    }
    setDatabase(m_streamed);
    setLocked(m_metadata->hasTag(MetadataTag::FileIsLocked));
    const auto& version = m_streamed->version();
    const Identification identification{'w', 'a', 'v', 'x', version[0], version[1], version[2], 0};
    return initProperties(memoryOption, streamOption, identification, worldFile);
}

bool WX2letImageReader::isBestQuality(const PXISceneRect& scene) {
    if (!m_streamed)
        return false;
    WX2Rect rect;
    int level = 0;
    if (sceneToDatabase(scene, rect, level) != Status::Ok)
        return false;
    const std::uint32_t budget = requestBudget(maxRequestSize());
    auto request = newMemoryStream();
    if (!request)
        return false;
    return buildWX2SceneRequest(*request, *m_streamed, *m_cache, rect, level, budget) ==
           Status::WvxletNothingMissing;
}

int WX2letImageReader::dataForScene(const PXISceneRect& requested, PXIServerConnection& connection,
                                    bool& gotData) {
    gotData = false;
    if (!m_streamed)
        return Status::InvalidArgument;
    // The intake deciphers with the image's key: nothing is fetched before it is known.
    if (const int status = unlockOnce())
        return status;
    const std::int32_t maxSize = maxRequestSize();
    const std::uint32_t budget = requestBudget(maxSize);
    PXISceneRect scene = requested;
    bool halved = false;
    for (int attempts = resolutionLevels() - levelOfMagnification(scene.magnification()) + 1;
         attempts > 0; --attempts, scene = halvedScene(scene), halved = true) {
        WX2Rect rect;
        int level = 0;
        if (const int status = sceneToDatabase(scene, rect, level))
            return status;
        auto request = newMemoryStream();
        if (!request)
            return Status::NoMemory;
        std::uint64_t replyBound = 0;
        const int built =
            buildWX2SceneRequest(*request, *m_streamed, *m_cache, rect, level, budget, &replyBound);
        // A coarser level that lacks nothing says nothing of the scene, which still lacks what
        // no request can ask for: saying that all has come would end its download for good.
        if (built == Status::WvxletNothingMissing)
            return halved ? kWX2SceneTooLarge : Status::Ok;
        if (built == kWX2SceneTooLarge)
            continue;
        if (built != Status::Ok)
            return built;
        const std::int64_t length = streamSize(*request);
        if (length < 0)
            return Status::Failure;
        if (std::uint64_t(length) >= std::uint32_t(maxSize))
            continue;
        if (request->seek(0, PXSeekBegin) != Status::Ok)
            return request->lastError();
        std::unique_ptr<PXIOStreamInf> reply;
        // The reply cannot hold more than the request asks for: a bomb stops there.
        if (const int status = connection.transactBounded(*request, replyBound, reply))
            return status;
        if (!reply)
            return Status::NullPointer;
        if (reply->seek(0, PXSeekBegin) != Status::Ok)
            return reply->lastError();
        std::uint64_t stored = 0;
        const int status = storeWX2Reply(*reply, *m_streamed, *m_cache, cipher(), &stored);
        if (stored > 0) {
            gotData = true;
            m_nothingDownloaded = false;
        }
        // The request names only what the cache lacks, and every section answering it is
        // stored: a reply that stores nothing (an empty package, sections about what the image
        // does not have, or about what the cache already holds) answered none of it.
        if (status == Status::Ok && stored == 0)
            return Status::WvxletPackageUnreadable;
        return status;
    }
    return Status::Failure;
}

int WX2letImageReader::saveLocalCopy(PXIOStreamInf& stream) {
    if (m_nothingDownloaded || !m_streamed)
        return Status::Ok;
    try {
        WX2PackageWriter writer(*m_streamed, cipher());
        int status = writer.begin();
        if (status == Status::Ok) {
            status = writer.run(stream);
            const int ended = writer.end();
            if (status == Status::Ok)
                status = ended;
        }
        return status;
    } catch (...) {
        return Status::WvxletPackageUnreadable;
    }
}

int WX2letImageReader::loadLocalCopy(PXIOStreamInf& stream) {
    if (!m_streamed)
        return Status::InvalidArgument;
    // The copy is enciphered as on the wire.
    if (const int status = unlockOnce())
        return status;
    const int status = storeWX2Reply(stream, *m_streamed, *m_cache, cipher(), nullptr,
                                     WX2PackageSource::localCopy);
    m_nothingDownloaded = status != Status::Ok;
    if (status != Status::Ok)
        m_cache->clear();
    return status;
}

int WX2letImageReader::setMaxRequestSize(std::int32_t size) {
    PXMutexLock lock(&settingsMutex());
    m_maxRequestSize = size;
    return Status::Ok;
}

std::int32_t WX2letImageReader::maxRequestSize() {
    PXMutexLock lock(&settingsMutex());
    return m_maxRequestSize;
}

} // namespace Parvix
