/*
 * Reads one WX3 or WX4 image from the image server. init builds the image source, then the plane
 * source over it, then the decoder tool over that, and each decode call is handed to the tool.
 * dataForScene downloads a scene's planes in up to two exchanges, an MSE request and then a data
 * request; the tool builds each request and takes each reply into its store through exchange.
 * observeSamples repeats such downloads for the tool's observed scene until isBestQuality holds or
 * the exchange budget runs out, then takes the tool's dynamic range. Tuning values go through
 * setSetting and getSetting under settingsMutex(), and the quality threshold is kept in the reader
 * under the same mutex.
 */
#include "wavix/reader/WX3letSingleImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/scene/PXISceneRect.h"
#include "support/lock/PXMutex.h"
#include "support/server/PXIServerConnection.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/decode/WX3NetSimpleDecoderTool.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/net/WX3NetSimpleSources.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3LevelRects.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Parvix {
namespace {

// The level a scene's magnification rounds to; negative above magnification 1.
std::int8_t sceneLevel(const PXISceneRect& scene) {
    // Rounds -log2 of the magnification to the nearest level. Magnification 0.25 gives floor(0.5 +
    // 2) = 2, magnification 2 gives floor(0.5 - 1) = -1, and 0.7 gives floor(0.5 + 0.51) = 1. The
    // clamp keeps extreme magnifications within int8.
    const double level = std::floor(0.5 - std::log2(scene.magnification()));
    return std::int8_t(std::clamp(level, -128.0, 127.0));
}

// The most exchanges the look at the coarsest level's samples takes at open.
constexpr int kObservationExchanges = 4;

// Gives a new growable memory stream, already opened, for one request. It is null when allocation,
// set-up or open fails, and callers answer NoMemory for any of the three.
std::unique_ptr<PXIODynamicMemStream> requestStream() {
    std::unique_ptr<PXIODynamicMemStream> stream(new (std::nothrow) PXIODynamicMemStream());
    if (!stream || stream->setUp(4096, 2.0f) != Status::Ok || stream->open() != Status::Ok)
        return nullptr;
    return stream;
}

} // namespace

StageRef<WX3letSingleImageReader> WX3letSingleImageReader::create() {
    // adopt takes the new object's reference, so a failed nothrow new gives a null StageRef.
    return StageRef<WX3letSingleImageReader>::adopt(new (std::nothrow) WX3letSingleImageReader);
}

StageRef<WX4letSingleImageReader> WX4letSingleImageReader::create() {
    return StageRef<WX4letSingleImageReader>::adopt(new (std::nothrow) WX4letSingleImageReader);
}

WX3letSingleImageReader::WX3letSingleImageReader() : WavixSingleImageReaderBase(true) {}

WX3letSingleImageReader::~WX3letSingleImageReader() {
    // The tool reads through the plane source, which reads through the image source.
    m_tool.reset();
    m_planes.reset();
    m_image.reset();
}

// Each step needs the one before it: the plane source reads through the opened image source, and
// the tool is initialised over the opened plane source. A failure returns at once and keeps the
// members made so far; the destructor releases them in reverse order.
int WX3letSingleImageReader::init(PXIReferenceCountedObject* manager,
                                  WX3NetSimpleContainer& container, std::uint32_t imageId,
                                  PXIOStreamInf* worldFile, int memoryOption, int streamOption,
                                  std::uint64_t cacheEntries, std::uint64_t hashBuckets) {
    setStageManager(manager);
    if (const int status = initialize(false))
        return status;
    // Any non-Ok status from the wrapped construction is answered as NoMemory.
    if (statusOfVoid([&] {
            m_image = std::make_unique<WX3NetSimpleImageSource>(container, imageId);
        }) != Status::Ok)
        return Status::NoMemory;
    if (const int status = m_image->open())
        return status;
    if (statusOfVoid([&] {
            m_planes =
                std::make_unique<WX3NetSimplePlaneSource>(*m_image, cacheEntries, hashBuckets);
        }) != Status::Ok)
        return Status::NoMemory;
    if (const int status = m_planes->open())
        return status;
    // The password given to this reader opens this image, whatever other readers were given.
    if (PXLock* lock = imageLock())
        lock->bindScope(keyScope());
    m_tool = WX3NetSimpleDecoderTool::create();
    if (!m_tool)
        return Status::NoMemory;
    if (const int status = m_tool->init(*m_planes))
        return status;
    // The strip height is set before initFromImage, and decodeBegin sets it again from
    // stripHeight() before each decode.
    if (const int status = m_tool->setStripHeight(stripHeight()))
        return status;
    if (const int status = initFromImage(m_tool.get()))
        return status;
    const WX3VersionRecord& version = container.versionRecord();
    // The four letters are followed by the four fields of the container's version record.
    const Identification identification{
        'w', 'a', 'v', 'x', version.generation, version.major, version.minor, version.revision};
    if (const int status = setReaderInfo(memoryOption, streamOption, identification))
        return status;
    // Without a world file, init ends here with Ok. With one, the read's status is answered and
    // `found` is not looked at.
    if (!worldFile)
        return Status::Ok;
    bool found = false;
    return readWorldFileStream(*worldFile, found, false);
}

void WX3letSingleImageReader::observeSamples(PXIServerConnection& connection) {
    PXISceneRect scene;
    // Returns without any exchange when there is no tool, when the image's range needs no samples,
    // or when the tool names no observed scene.
    if (!m_tool || !m_image->imageInfo().rangeNeedsSamples() || !m_tool->observedScene(scene))
        return;
    // A server that cuts its replies short brings the level over a few exchanges.
    for (int exchange = 0; exchange < kObservationExchanges && !isBestQuality(scene); ++exchange) {
        bool gotData = false;
        if (dataForScene(scene, connection, gotData) != Status::Ok || !gotData)
            break;
    }
    // Also reached when the loop broke on a failed or empty exchange.
    if (!isLocked())
        takeObservedRange();
}

void WX3letSingleImageReader::passwordTaken() {
    // This covers the locked case that observeSamples leaves out: unlocked images take their range
    // there instead.
    if (m_tool && isLocked() && m_image->imageInfo().rangeNeedsSamples())
        takeObservedRange();
}

void WX3letSingleImageReader::takeObservedRange() {
    m_tool->observeSamples();
    // Both bounds must be present. If either is missing, the range set so far stays, and
    // setDynamicRange's status is dropped.
    if (m_tool->minDynamicRange() && m_tool->maxDynamicRange())
        (void)setDynamicRange(*m_tool->minDynamicRange(), *m_tool->maxDynamicRange());
}

int WX3letSingleImageReader::dimensionsAtMagnification(double m, std::uint32_t& width,
                                                       std::uint32_t& height) const {
    // Answers WX3BadState when init stopped before the tool was made.
    if (!m_tool)
        return Status::WX3BadState;
    return m_tool->dimensionsAtMagnification(m, width, height);
}

int WX3letSingleImageReader::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (!m_tool)
        return Status::WX3BadState;
    // The tool gets the reader's current delegates and strip height before every decode, so
    // changes made between decodes reach it.
    m_tool->setProgressDelegate(progressDelegate());
    m_tool->setInterruptDelegate(interruptDelegate());
    if (const int status = m_tool->setStripHeight(stripHeight()))
        return status;
    return m_tool->decodeBegin(requested, scene);
}

int WX3letSingleImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_tool)
        return Status::WX3BadState;
    return m_tool->decodeStrip(strip, stripScene);
}

int WX3letSingleImageReader::decodeEnd() {
    // With no tool there is no decode to end, so the answer is Ok.
    return m_tool ? m_tool->decodeEnd() : int(Status::Ok);
}

const char* WX3letSingleImageReader::sourceName() const {
    return m_tool ? m_tool->sourceName() : nullptr;
}

int WX3letSingleImageReader::resolutionLevels() const {
    if (!m_image)
        return 0;
    // The level count less the image info's level shift; 0 before the image source exists. For
    // example, 8 levels with a shift of 2 gives 6.
    return m_image->imageInfo().levelCount - m_image->imageInfo().levelShift();
}

bool WX3letSingleImageReader::isLocked() const {
    return m_image && m_image->imageInfo().locked != 0;
}

PXLock* WX3letSingleImageReader::imageLock() const {
    // The lock is reached through the plane source's security packet. The answer is null when the
    // plane source or its packet is absent.
    if (!m_planes || m_planes->security() == nullptr)
        return nullptr;
    return m_planes->security()->lock();
}

bool WX3letSingleImageReader::acceptsPassword(KeyProvider& provider) {
    PXLock* const lock = imageLock();
    if (lock == nullptr)
        return true;
    // The single lock is passed as a one-element span; the password is accepted unless that lock
    // refuses the provider.
    return !locksRefuseProvider(std::span<PXLock* const>(&lock, 1), provider);
}

// Clips the scene's rect to the image at the scene's level, then compares the tool's coverage of
// that rect with the threshold. A missing tool or image, or any failure, answers false, so
// observeSamples keeps exchanging.
bool WX3letSingleImageReader::isBestQuality(const PXISceneRect& scene) {
    if (!m_tool || !m_image)
        return false;
    const std::int8_t level = sceneLevel(scene);
    IntRect rect = scene.toRect();
    if (clipRectToLevel(std::int32_t(m_image->width()), std::int32_t(m_image->height()), rect,
                        level) != Status::Ok)
        return false;
    // The threshold is copied under the mutex, and the coverage query runs without it.
    float threshold = 1.0f;
    {
        PXMutexLock hold(&settingsMutex());
        threshold = m_qualityThreshold;
    }
    WX3Coverage coverage;
    if (m_tool->coverage(rect, level, coverage) != Status::Ok)
        return false;
    return coverage.isBestQuality(threshold);
}

int WX3letSingleImageReader::exchange(PXIServerConnection& connection,
                                      PXIODynamicMemStream& request, bool& stored) {
    // The request is rewound before sending so the whole stream goes out, and rewound again after
    // the transaction so readReply gets it from the start.
    if (const int status = request.seek(0, PXSeekBegin))
        return status;
    std::unique_ptr<PXIOStreamInf> reply;
    if (const int status = connection.transact(request, reply))
        return status;
    // A transaction that succeeds without giving a reply stream is treated as a failure.
    if (!reply)
        return Status::Failure;
    if (const int status = request.seek(0, PXSeekBegin))
        return status;
    // A reply may come back unopened, so it is opened if needed and rewound before the tool reads
    // it.
    if (!reply->isOpened()) {
        if (const int status = reply->open())
            return status;
    }
    if (const int status = reply->seek(0, PXSeekBegin))
        return status;
    return m_tool->readReply(request, *reply, stored);
}

// Sends up to two requests for the same rect and level, each only when the tool says one is
// needed. gotData is true when either reply stored something, even if a later step fails. For
// example, a stored MSE reply followed by a failing data exchange gives gotData true together with
// the data exchange's status.
int WX3letSingleImageReader::dataForScene(const PXISceneRect& scene,
                                          PXIServerConnection& connection, bool& gotData) {
    gotData = false;
    if (!m_tool)
        return Status::WX3BadState;
    // The values are copied, and the transactions run without the mutex: a transaction can
    // take seconds and the window thread must not wait for it.
    WX3NetRequestSettings settings;
    {
        PXMutexLock hold(&settingsMutex());
        settings = m_tool->settings();
    }
    const std::int8_t level = sceneLevel(scene);
    const IntRect rect = scene.toRect();
    bool stored = false;

    std::unique_ptr<PXIODynamicMemStream> mse = requestStream();
    if (!mse)
        return Status::NoMemory;
    bool requested = false;
    if (const int status = m_tool->buildMSERequest(rect, level, settings, *mse, requested))
        return status;
    if (requested) {
        bool mseStored = false;
        const int status = exchange(connection, *mse, mseStored);
        stored = mseStored;
        if (status != Status::Ok) {
            gotData = stored;
            return status;
        }
    }
    // The MSE stream is released before the data stream is made, so at most one request stream is
    // held at a time.
    mse.reset();

    std::unique_ptr<PXIODynamicMemStream> data = requestStream();
    if (!data)
        return Status::NoMemory;
    const int built = m_tool->buildDataRequest(rect, level, settings, *data, requested);
    // When building fails or no data request is needed, gotData keeps the MSE step's result and
    // the build status is answered.
    if (built != Status::Ok || !requested) {
        gotData = stored;
        return built;
    }
    bool dataStored = false;
    const int status = exchange(connection, *data, dataStored);
    gotData = stored || dataStored;
    return status;
}

int WX3letSingleImageReader::saveLocalCopy(PXIOStreamInf& stream) {
    return m_tool ? m_tool->saveLocalCopy(stream) : Status::WX3BadState;
}

int WX3letSingleImageReader::loadLocalCopy(PXIOStreamInf& stream) {
    return m_tool ? m_tool->loadLocalCopy(stream) : Status::WX3BadState;
}

template <class Set>
int WX3letSingleImageReader::setSetting(Set&& set) {
    if (!m_tool)
        return Status::Failure;
    PXMutexLock hold(&settingsMutex());
    return set(*m_tool) ? int(Status::Ok) : Status::Failure;
}

template <class Get>
auto WX3letSingleImageReader::getSetting(Get&& get) {
    PXMutexLock hold(&settingsMutex());
    return get(m_tool->settings());
}

int WX3letSingleImageReader::setFirstBandWeight(float value) {
    return setSetting([&](WX3NetSimpleDecoderTool& t) { return t.setFirstBandWeight(value); });
}

float WX3letSingleImageReader::firstBandWeight() {
    // -1 stands for "no tool", because these getters return a value rather than a status.
    if (!m_tool)
        return -1.0f;
    return getSetting([](const WX3NetRequestSettings& s) { return s.firstBandWeight; });
}

int WX3letSingleImageReader::setFourthBandWeight(float value) {
    return setSetting([&](WX3NetSimpleDecoderTool& t) { return t.setFourthBandWeight(value); });
}

float WX3letSingleImageReader::fourthBandWeight() {
    if (!m_tool)
        return -1.0f;
    return getSetting([](const WX3NetRequestSettings& s) { return s.fourthBandWeight; });
}

int WX3letSingleImageReader::setLevelWeightBase(float value) {
    return setSetting([&](WX3NetSimpleDecoderTool& t) { return t.setLevelWeightBase(value); });
}

float WX3letSingleImageReader::levelWeightBase() {
    if (!m_tool)
        return -1.0f;
    return getSetting([](const WX3NetRequestSettings& s) { return s.levelWeightBase; });
}

int WX3letSingleImageReader::setDistortionBlend(float value) {
    return setSetting([&](WX3NetSimpleDecoderTool& t) { return t.setDistortionBlend(value); });
}

float WX3letSingleImageReader::distortionBlend() {
    if (!m_tool)
        return -1.0f;
    return getSetting([](const WX3NetRequestSettings& s) { return s.distortionBlend; });
}

int WX3letSingleImageReader::setTargetSize(std::int32_t size) {
    return setSetting([&](WX3NetSimpleDecoderTool& t) {
        // The size is converted through int64, so -1 reaches the tool as the largest uint64.
        return t.setTargetSize(std::uint64_t(std::int64_t(size))) == Status::Ok;
    });
}

std::int64_t WX3letSingleImageReader::targetSize() {
    if (!m_tool)
        return -1;
    // The uint64 setting is read back as int64.
    return getSetting([](const WX3NetRequestSettings& s) { return std::int64_t(s.targetSize); });
}

int WX3letSingleImageReader::setQualityThreshold(float value) {
    // The negated test also refuses NaN, since every comparison with NaN is false. For example, 0
    // and 1.5 are refused, and 1 is taken.
    if (!(value > 0.0f && value <= 1.0f))
        return Status::Failure;
    PXMutexLock hold(&settingsMutex());
    m_qualityThreshold = value;
    return Status::Ok;
}

float WX3letSingleImageReader::qualityThreshold() {
    PXMutexLock hold(&settingsMutex());
    return m_qualityThreshold;
}

int WX3letSingleImageReader::setMaxRequestSize(std::int32_t size) {
    return setSetting(
        [&](WX3NetSimpleDecoderTool& t) { return t.setMaxRequestSize(size) == Status::Ok; });
}

std::int32_t WX3letSingleImageReader::maxRequestSize() {
    if (!m_tool)
        return -1;
    return getSetting([](const WX3NetRequestSettings& s) { return s.maxRequestSize; });
}

} // namespace Parvix
