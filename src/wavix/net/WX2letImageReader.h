#pragma once

#include "core/StageRef.h"
#include "wavix/net/WvxletImageReaderInterface.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Parvix {

class WX2BlockCache;
class WX2WvxletDBInfo;

// A WX2 image the image server streams in Wvxlet packages. It decodes like a file image from
// what its block cache holds (what the cache lacks decodes as zeros) and fetches what a scene
// lacks. A locked image is unlocked before its first exchange: until then nothing is stored,
// since the reply intake deciphers with the image's key.
//
// Downloads (dataForScene, loadLocalCopy) and decoding may run on two threads at once; they
// meet only in the block cache, which has its own lock.
class WX2letImageReader final : public WX2ImageReader, public WvxletImageReaderInterface {
public:
    // The cache size the stage manager gives each image.
    static constexpr std::uint32_t kDefaultCacheEntries = 10000;

    // Null when memory runs out.
    static StageRef<WX2letImageReader> create();
    ~WX2letImageReader() override;

    // `manager` (may be null) is retained; `schema` is the server's schema package; `worldFile`
    // (may be null) is read over the image's geo coordinates. Status::WavixDatabaseException for
    // a schema package that cannot be read; the schema's status (8105, 8106, a metadata merge's)
    // when it cannot be loaded; 50601 for 2 bands.
    [[nodiscard]] int open(PXIReferenceCountedObject* manager, PXIOStreamInf& schema,
                           PXIOStreamInf* worldFile, int memoryOption, int streamOption,
                           std::uint32_t cacheEntries = kDefaultCacheEntries,
                           std::uint64_t cacheByteLimit = UINT64_MAX);

    bool isBestQuality(const PXISceneRect& scene) override;
    // Fetches what the scene lacks, or as much of it as one request shorter than the maximum
    // request size asks for (the rest comes in the next exchanges). At successively coarser
    // levels while the request cannot ask for anything within that size or needs more cache
    // than the cache may grow to: Status::Failure when even the coarsest level does, or when a
    // coarser level lacks nothing while the scene still does. A reply that stores nothing, or
    // whose code blocks do not decode, is Status::WvxletPackageUnreadable.
    [[nodiscard]] int dataForScene(const PXISceneRect& scene, PXIServerConnection& connection,
                                   bool& gotData) override;
    // Nothing is written while nothing has been downloaded.
    [[nodiscard]] int saveLocalCopy(PXIOStreamInf& stream) override;
    // A copy that fails to load empties the cache: one that cannot be read, or that holds a
    // block whose code blocks do not decode under its header (storeWX2Reply), as older builds
    // kept from replies that were not the image's.
    [[nodiscard]] int loadLocalCopy(PXIOStreamInf& stream) override;
    [[nodiscard]] int setMaxRequestSize(std::int32_t size) override;
    std::int32_t maxRequestSize() override;

    WX2BlockCache* blockCache() const { return m_cache.get(); }

private:
    WX2letImageReader() = default;

    std::unique_ptr<WX2BlockCache> m_cache;
    std::shared_ptr<WX2WvxletDBInfo> m_streamed;
    std::atomic<bool> m_nothingDownloaded{true};
    // Under settingsMutex().
    std::int32_t m_maxRequestSize = -1;
};

} // namespace Parvix
