#pragma once

#include "core/StageRef.h"
#include "wavix/reader/WavixSingleImageReaderBase.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;
class PXIPixel;
class WX3FileSimpleContainer;
class WX3FileSimpleDecoderTool;
class WX3FileSimpleImageSource;
class WX3FileSimplePlaneSource;
class WX3ImageInfo;

// The image stage of one WX3 image of a container file. It decodes every band and lets the reader
// base pick the requested ones. The plane source and decoder tool are made at the first read.
class WX3SingleImageReader : public WavixSingleImageReaderBase {
public:
    static constexpr int StripRows = 64;

    // Null when memory runs out.
    static StageRef<WX3SingleImageReader> create();
    ~WX3SingleImageReader() override;

    // `manager` (may be null) is retained; the container (opened) must outlive the reader.
    // `worldFile` (may be null) is read over the image's geo coordinates. 50601 and 50602 for
    // colour and sample codes no pixel answers, 50605 when the metadata cannot be read into
    // memory; else the image source's, the metadata's or the world file's status.
    [[nodiscard]] int init(PXIReferenceCountedObject* manager, WX3FileSimpleContainer* container,
                           std::uint32_t imageKey, PXIOStreamInf* worldFile, int memoryOption,
                           int streamOption);

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    // 50603 for a memory option outside 1 to 4.
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    // 2010 without a decoder tool.
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;
    const char* sourceName() const override;
    void setProgressDelegate(PXIProgressCallback* delegate) override;
    void setInterruptDelegate(PXIInterruptDelegate* delegate) override;

    int resolutionLevels() const override;
    bool isLocked() const override;

    // Valid after a successful init.
    const WX3ImageInfo& imageInfo() const;
    std::uint32_t imageKey() const { return m_imageKey; }

protected:
    explicit WX3SingleImageReader(bool handlesBandSelection);

    // Asks the image's lock, read from the container without the planes; an image without one
    // takes any password.
    bool acceptsPassword(KeyProvider& provider) override;
    // A locked image's samples can be decoded now: its range is checked against them.
    void passwordTaken() override;
    [[nodiscard]] virtual int createImageSource();
    // Makes the plane source and the decoder tool once.
    [[nodiscard]] virtual int createPlaneSource();

    WX3FileSimpleDecoderTool* decoderTool() const { return m_tool.get(); }
    WX3FileSimplePlaneSource* planeSource() const { return m_planes.get(); }

private:
    [[nodiscard]] int readMetadata();
    [[nodiscard]] int initProperties(PXIOStreamInf* worldFile);
    // The dynamic range the image's own record gives, when its metadata gives none.
    [[nodiscard]] int setRecordRange(const PXIPixel& layout);
    // The range the decoder tool makes of the header's and the samples' (see observeSamples).
    [[nodiscard]] int observeSamples();
    [[nodiscard]] int initGeoCoordinates(const PXIMetadataDatabase& tags);

    WX3FileSimpleContainer* m_container = nullptr;
    std::uint32_t m_imageKey = 0;
    std::unique_ptr<WX3FileSimpleImageSource> m_image;
    std::unique_ptr<WX3FileSimplePlaneSource> m_planes;
    std::unique_ptr<WX3FileSimpleDecoderTool> m_tool;
    // Whether the dynamic range is the image record's, not its metadata's.
    bool m_recordRange = false;
};

} // namespace Parvix
