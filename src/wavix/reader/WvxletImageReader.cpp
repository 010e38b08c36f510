/*
 * Opens an image from the image server as one stage and routes each streaming call either to the
 * single image's reader or across the mosaic's images. open builds a WvxletImageStageManager over
 * the connection and hands it to openOver; after that, every public method tries singleStreaming()
 * first, then mosaic(), and answers a not-open value when neither is there. Setters fan out
 * through setOnImages and forEachWX3Image, getters take one image's answer through getFromImages,
 * and scene queries walk the mosaic with the callbacks of WvxletSceneCallbacks. A mosaic's maximum
 * request size is kept here, under settingsMutex().
 */
#include "wavix/reader/WvxletImageReader.h"

#include "core/PXStatus.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "wavix/net/ForeignMessageServerConnection.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/reader/WX3letSingleImageReader.h"
#include "wavix/reader/WavixSingleImageReaderBase.h"
#include "wavix/reader/WvxletImageStageManager.h"
#include "wavix/reader/WvxletSceneCallbacks.h"

#include <new>
#include <optional>

namespace Parvix {

StageRef<WvxletImageReader> WvxletImageReader::create() {
    // nothrow new yields null when allocation fails, and the adopted reference is then null, so
    // callers must check it.
    return StageRef<WvxletImageReader>::adopt(new (std::nothrow) WvxletImageReader);
}

WvxletImageReader::~WvxletImageReader() = default;

int WvxletImageReader::open(PXIServerConnection& connection, int memoryOption, int streamOption) {
    StageRef<WvxletImageStageManager> manager = WvxletImageStageManager::create();
    // A null manager means its allocation failed; nothing has been asked of the connection yet.
    if (!manager)
        return Status::NoMemory;
    // The images are opened by the password given to this reader, which they share.
    manager->setKeyScope(keyScope());
    // openConnection fetches the schema and lists the images; its failure is returned unchanged
    // and openOver is never reached.
    if (const int status = manager->openConnection(connection, memoryOption, streamOption))
        return status;
    // The manager goes over as a new reference of the base stage-manager type, while the local
    // reference still holds it until open returns.
    if (const int status = openOver(StageRef<WavixImageStageManager>(manager.get())))
        return status;
    // While the connection is at hand: the views that follow download through the pixel cache.
    if (auto* image = dynamic_cast<WX3letSingleImageReader*>(single()))
        image->observeSamples(connection);
    // A streamed image holds what has been downloaded for it: a mosaic that let its images go
    // after each read would download them again from nothing.
    if (mosaic())
        mosaic()->setReleaseTilesAfterUse(false);
    return Status::Ok;
}

WvxletImageReaderInterface* WvxletImageReader::singleStreaming() const {
    // Null when there is no single image or its reader lacks the streaming interface; callers then
    // fall back to mosaic().
    return dynamic_cast<WvxletImageReaderInterface*>(single());
}

template <class Each>
int WvxletImageReader::forEachWX3Image(Each&& each) {
    // entryCount() is read again on every pass, and the index is both the stage manager's entry
    // and the mosaic's placed stage.
    for (std::uint32_t i = 0; i < stageManager()->entryCount(); ++i) {
        const std::optional<WavixImageEntry> entry = stageManager()->imageEntry(i);
        // Entries that cannot be read, and WX2 or other kinds, are skipped without calling each.
        if (!entry ||
            (entry->kind != WavixImageEntry::KindWX3 && entry->kind != WavixImageEntry::KindWX4))
            continue;
        PXIImageStage* placed = nullptr;
        PXIImageStage* stage = nullptr;
        // A failed placedStage still reaches each, with a null interface, so the caller decides
        // whether to stop.
        const int opened = mosaic()->placedStage(int(i), placed, stage);
        // Retained: the mosaic does not hold it for the caller.
        const StageRef<PXIImageStage> held(opened == Status::Ok ? stage : nullptr);
        // Any non-zero answer ends the walk and is returned; held releases the stage at the end of
        // each pass.
        if (const int status = each(opened, dynamic_cast<WvxletImageReaderInterface*>(held.get())))
            return status;
    }
    return Status::Ok;
}

template <class Set>
int WvxletImageReader::setOnImages(Set&& set) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return set(*streaming);
    if (!mosaic())
        return Status::WvxletReaderNotOpen;
    // Images get the setting in list order; the first one that fails to open, lacks the interface
    // (WavixBadImageKind) or rejects the value stops the walk, and images before it keep the new
    // value.
    return forEachWX3Image([&](int opened, WvxletImageReaderInterface* streaming) {
        if (opened != Status::Ok)
            return opened;
        return streaming ? set(*streaming) : Status::WavixBadImageKind;
    });
}

template <class Value, class Get>
Value WvxletImageReader::getFromImages(Value none, Get&& get) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return get(*streaming);
    if (!mosaic())
        return none;
    Value value = none;
    // The first WX3 or WX4 image answers; one whose stage cannot be had answers none.
    (void)forEachWX3Image([&](int, WvxletImageReaderInterface* streaming) {
        if (streaming)
            value = get(*streaming);
        return Status::Failure;
    });
    return value;
}

bool WvxletImageReader::isBestQuality(const PXISceneRect& scene) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return streaming->isBestQuality(scene);
    if (!mosaic())
        return false;
    IsBestQualityCallback callback(*stageManager());
    // A failed walk gives false whatever the callback holds; a walk that visits no image leaves
    // the callback's initial true.
    return mosaic()->forEachStageInScene(scene, callback) == Status::Ok && callback.answer();
}

int WvxletImageReader::dataForScene(const PXISceneRect& scene, PXIServerConnection& connection,
                                    bool& gotData) {
    // Cleared first, so every early return, including the not-open one, reports no data.
    gotData = false;
    if (WvxletImageReaderInterface* streaming = singleStreaming()) {
        const auto* manager = static_cast<const WvxletImageStageManager*>(stageManager());
        // A container's only image may be an embedded WX2 image, whose packages travel inside
        // the container's message streams like those of a mosaic's.
        const std::optional<WavixImageEntry> entry = manager->imageEntry(0);
        // Only a net container's WX2 entry 0 goes through foreign messages; a lone WX2 package has
        // no container and uses the connection as is.
        if (manager->netContainer() && entry && entry->kind == WavixImageEntry::KindWX2) {
            ForeignMessageServerConnection foreign(connection, entry->imageId);
            return streaming->dataForScene(scene, foreign, gotData);
        }
        return streaming->dataForScene(scene, connection, gotData);
    }
    if (!mosaic())
        return Status::WvxletReaderNotOpen;
    std::int32_t maxRequestSize = -1;
    {
        PXMutexLock lock(&settingsMutex());
        // The size is copied out so the lock is released before the walk and the downloads.
        maxRequestSize = m_maxRequestSize;
    }
    DataForSceneCallback callback(*stageManager(), connection, maxRequestSize, gotData);
    // A failed walk returns before any download, so no image visited so far is fetched.
    if (const int status = mosaic()->forEachStageInScene(scene, callback))
        return status;
    return callback.download();
}

int WvxletImageReader::saveLocalCopy(PXIOStreamInf& stream) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return streaming->saveLocalCopy(stream);
    // Local copies exist only for a single streamed image; the mosaic and unopened cases differ
    // only in their status.
    return mosaic() ? Status::WvxletMosaicLocalCopy : Status::WvxletReaderNotOpen;
}

int WvxletImageReader::loadLocalCopy(PXIOStreamInf& stream) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return streaming->loadLocalCopy(stream);
    return mosaic() ? Status::WvxletMosaicLocalCopy : Status::WvxletReaderNotOpen;
}

int WvxletImageReader::setFirstBandWeight(float value) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setFirstBandWeight(value); });
}

float WvxletImageReader::firstBandWeight() {
    return getFromImages(-1.0f, [](WvxletImageReaderInterface& i) { return i.firstBandWeight(); });
}

int WvxletImageReader::setFourthBandWeight(float value) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setFourthBandWeight(value); });
}

float WvxletImageReader::fourthBandWeight() {
    return getFromImages(-1.0f, [](WvxletImageReaderInterface& i) { return i.fourthBandWeight(); });
}

int WvxletImageReader::setLevelWeightBase(float value) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setLevelWeightBase(value); });
}

float WvxletImageReader::levelWeightBase() {
    return getFromImages(-1.0f, [](WvxletImageReaderInterface& i) { return i.levelWeightBase(); });
}

int WvxletImageReader::setDistortionBlend(float value) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setDistortionBlend(value); });
}

float WvxletImageReader::distortionBlend() {
    return getFromImages(-1.0f, [](WvxletImageReaderInterface& i) { return i.distortionBlend(); });
}

int WvxletImageReader::setTargetSize(std::int32_t size) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setTargetSize(size); });
}

std::int64_t WvxletImageReader::targetSize() {
    // The cast makes Value std::int64_t, matching targetSize's return type; a plain -1 would
    // deduce int.
    return getFromImages(std::int64_t(-1),
                         [](WvxletImageReaderInterface& i) { return i.targetSize(); });
}

int WvxletImageReader::setQualityThreshold(float value) {
    return setOnImages([&](WvxletImageReaderInterface& i) { return i.setQualityThreshold(value); });
}

float WvxletImageReader::qualityThreshold() {
    return getFromImages(-1.0f, [](WvxletImageReaderInterface& i) { return i.qualityThreshold(); });
}

int WvxletImageReader::setMaxRequestSize(std::int32_t size) {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return streaming->setMaxRequestSize(size);
    if (!mosaic())
        return Status::WvxletReaderNotOpen;
    PXMutexLock lock(&settingsMutex());
    // No range check: any int32, including -1, is stored and later handed unchanged to each
    // image's setMaxRequestSize.
    m_maxRequestSize = size;
    return Status::Ok;
}

std::int32_t WvxletImageReader::maxRequestSize() {
    if (WvxletImageReaderInterface* streaming = singleStreaming())
        return streaming->maxRequestSize();
    if (!mosaic())
        return 0;
    PXMutexLock lock(&settingsMutex());
    return m_maxRequestSize;
}

} // namespace Parvix
