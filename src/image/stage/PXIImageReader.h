#pragma once

#include "image/stage/PXIOverrideMixins.h"

namespace Parvix {

// The base of every reader, the first stage of a pipeline. It answers what depends only on its
// properties (size at a magnification, scene size, clipping, modification flags), lets a request
// pick and reorder bands even when the subclass can only decode all of them, records read
// failures with the source name, and fills its properties from another image or from metadata.
class PXIImageReader : public PXIOverrideAll<PXIImageStage> {
public:
    // handlesBandSelection: the subclass decodes each requested band itself; otherwise it always
    // decodes its full layout and this base picks the requested bands.
    explicit PXIImageReader(bool handlesBandSelection)
        : m_handlesBandSelection(handlesBandSelection) {}

    // A text naming the reader's source (a file name or a stream's identifier).
    virtual const char* sourceName() const = 0;

    // Status::OutOfRange outside the magnification range.
    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    // SCALED at another magnification within the range; CROPPED for less than the whole image.
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const override;
    PXIMaskSource* maskSource() const override { return nullptr; }
    bool supportsCapability(int) const override { return false; }
    int leftOutSideFile() const override { return m_leftOutSideFile; }

    [[nodiscard]] int readBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int readStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int readEnd() override;

    // Takes the other image's properties (strip height, delegates and the selective flag
    // excepted); without an image the reader gets an empty metadata database.
    [[nodiscard]] int initFromImage(const PXIImage* image);
    // Takes the properties a format keeps as metadata: the layout (updated in place when asked),
    // dynamic range (the full range when absent), special pixels, lookup table and, when asked,
    // geo coordinates (the default grid when absent); then removes those tags from this reader's
    // own metadata. Dimensions and the magnification range are the subclass's to set.
    [[nodiscard]] int initFromMetadata(const PXIMetadataDatabase& database, PXIPixel& layout,
                                       bool takePixelProps, bool takeGeo);

    // True when the request has another band count than the layout or any band out of place.
    bool needsBandRemap(const PXIPixel& requested) const;
    bool handlesBandSelection() const { return m_handlesBandSelection; }

protected:
    // The status of reading a side file (a world file): one that met no regular file there, or a
    // regular file that cannot be read as one (Status::isLeftOutSideFile), is kept as
    // leftOutSideFile and answered as 0, so that the image opens without it; any other (memory
    // that ran out, say) is answered as it is.
    [[nodiscard]] int leaveOutSideFile(int status);

private:
    [[nodiscard]] int recordFailure(int status) const;
    [[nodiscard]] int removeImagePropertyTags();

    bool m_handlesBandSelection;
    int m_leftOutSideFile = 0;
};

} // namespace Parvix
