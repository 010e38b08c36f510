#pragma once

#include "core/StageRef.h"
#include "wavix/net/WvxletImageReaderInterface.h"
#include "wavix/reader/WavixSingleImageReaderBase.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;
class PXIODynamicMemStream;
class PXLock;
class WX3NetSimpleContainer;
class WX3NetSimpleDecoderTool;
class WX3NetSimpleImageSource;
class WX3NetSimplePlaneSource;

// The reader of one WX3 image on the image server: it decodes from what has been downloaded into
// its client plane store, and downloads a scene's planes through the streaming interface.
//
// A download (the pixel cache's download job), a decode (its load job) and the window thread's
// setters may run at once. The tuning values are read and written only under settingsMutex(),
// which a download holds just long enough to copy them; the store serialises the rest.
class WX3letSingleImageReader : public WavixSingleImageReaderBase,
                                public WvxletImageReaderInterface {
public:
    // The plane cache the Wvxlet stage manager gives each image.
    static constexpr std::uint64_t kCacheEntries = 50000;
    static constexpr std::uint64_t kHashBuckets = 9973;

    // Null when memory runs out.
    static StageRef<WX3letSingleImageReader> create();
    ~WX3letSingleImageReader() override;

    // `manager` (may be null) is retained; the container (opened) must outlive the reader.
    // `worldFile` (may be null) is read over the image's geo coordinates. The image source's,
    // plane source's and tool's failures are answered; 8 when memory runs out.
    [[nodiscard]] int init(PXIReferenceCountedObject* manager, WX3NetSimpleContainer& container,
                           std::uint32_t imageId, PXIOStreamInf* worldFile, int memoryOption,
                           int streamOption, std::uint64_t cacheEntries = kCacheEntries,
                           std::uint64_t hashBuckets = kHashBuckets);

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;
    const char* sourceName() const override;

    // Brings what the image's coarsest level needs for observeSamples of its decoder tool
    // (a few exchanges at most) and, unless the image is locked, checks the header's range
    // against those samples; a locked image's is checked once its password is given. A failed
    // exchange leaves the header's range: the views that follow tell the failure.
    void observeSamples(PXIServerConnection& connection);

    int resolutionLevels() const override;
    bool isLocked() const override;

    bool isBestQuality(const PXISceneRect& scene) override;
    [[nodiscard]] int dataForScene(const PXISceneRect& scene, PXIServerConnection& connection,
                                   bool& gotData) override;
    [[nodiscard]] int saveLocalCopy(PXIOStreamInf& stream) override;
    [[nodiscard]] int loadLocalCopy(PXIOStreamInf& stream) override;

    [[nodiscard]] int setFirstBandWeight(float value) override;
    float firstBandWeight() override;
    [[nodiscard]] int setFourthBandWeight(float value) override;
    float fourthBandWeight() override;
    [[nodiscard]] int setLevelWeightBase(float value) override;
    float levelWeightBase() override;
    [[nodiscard]] int setDistortionBlend(float value) override;
    float distortionBlend() override;
    [[nodiscard]] int setTargetSize(std::int32_t size) override;
    std::int64_t targetSize() override;
    // Accepted in (0, 1]; else 1 and the old value stays.
    [[nodiscard]] int setQualityThreshold(float value) override;
    float qualityThreshold() override;
    [[nodiscard]] int setMaxRequestSize(std::int32_t size) override;
    std::int32_t maxRequestSize() override;

protected:
    WX3letSingleImageReader();
    // A password that opens none of the image's locked keys is refused.
    bool acceptsPassword(KeyProvider& provider) override;
    void passwordTaken() override;

private:
    // The decoder tool's range after its look at the samples.
    void takeObservedRange();
    // Null when the image is not locked.
    PXLock* imageLock() const;
    // One exchange: the request stream sent, the reply taken into the store.
    [[nodiscard]] int exchange(PXIServerConnection& connection, PXIODynamicMemStream& request,
                               bool& stored);
    template <class Set>
    [[nodiscard]] int setSetting(Set&& set);
    template <class Get>
    auto getSetting(Get&& get);

    std::unique_ptr<WX3NetSimpleImageSource> m_image;
    std::unique_ptr<WX3NetSimplePlaneSource> m_planes;
    std::unique_ptr<WX3NetSimpleDecoderTool> m_tool;
    float m_qualityThreshold = 1.0f; // under settingsMutex()
};

// The same over a WX4 image.
class WX4letSingleImageReader final : public WX3letSingleImageReader {
public:
    static StageRef<WX4letSingleImageReader> create();

private:
    WX4letSingleImageReader() = default;
};

} // namespace Parvix
