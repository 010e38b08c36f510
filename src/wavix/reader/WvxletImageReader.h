#pragma once

#include "core/StageRef.h"
#include "wavix/net/WvxletImageReaderInterface.h"
#include "wavix/reader/WavixImageReader.h"

#include <cstdint>

namespace Parvix {

class PXIServerConnection;

// An image on the image server as one image stage: the streamed reader of its one image, or a
// mosaic of its images. Its streaming interface drives the single image's reader, or visits the
// images a scene touches; an embedded WX2 image's exchanges travel as foreign messages.
//
// Exchanges never run under the mosaic's lock or under settingsMutex(): the visits only collect
// the images and their scenes, and the downloads follow the walk.
class WvxletImageReader final : public WavixImageReader, public WvxletImageReaderInterface {
public:
    // Null when memory runs out.
    static StageRef<WvxletImageReader> create();
    ~WvxletImageReader() override;

    // The connection is used while opening only. 8 when memory runs out; the stage manager's
    // and the front end's failures.
    [[nodiscard]] int open(PXIServerConnection& connection, int memoryOption, int streamOption);

    // Forwarded to a single image's reader. Unopened: false, Status::WvxletReaderNotOpen, -1
    // (getters) and 0 (maxRequestSize). A mosaic: the visited images' answers (50612 for an image
    // of no streamed kind); its local copies are Status::WvxletMosaicLocalCopy; the setters reach
    // its WX3 and WX4 images and the getters answer the first of them (-1 without).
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
    [[nodiscard]] int setQualityThreshold(float value) override;
    float qualityThreshold() override;
    // A mosaic keeps the size and gives it to each image before its download.
    [[nodiscard]] int setMaxRequestSize(std::int32_t size) override;
    std::int32_t maxRequestSize() override;

private:
    WvxletImageReader() = default;

    // The single image's streaming interface, or null.
    WvxletImageReaderInterface* singleStreaming() const;
    // Every WX3 and WX4 image of the mosaic, opened, in list order, until `each` answers non-zero.
    template <class Each>
    [[nodiscard]] int forEachWX3Image(Each&& each);
    template <class Set>
    [[nodiscard]] int setOnImages(Set&& set);
    template <class Value, class Get>
    Value getFromImages(Value none, Get&& get);

    // A mosaic's maximum request size, under settingsMutex().
    std::int32_t m_maxRequestSize = -1;
};

} // namespace Parvix
