#pragma once

#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIResampler;

// Makes the stage before it readable at any magnification of a widened range, with its own
// scale in x and y: each read picks the magnification to read the upstream at, reads the
// matching source window and resamples it to the scene asked for. Reads stream over two upstream
// strips, pass upstream strips straight through when no resampling is needed, read only the rows
// the kernels reach, in bands, when a selective single-resolution source is shrunk a lot, or
// resample one buffered strip. Every output row's source position depends only on its row in the
// scene, so the way a read goes through the source never changes a sample.
class PXIMultiResFilter final
    : public PXIOverrideDimensions<
          PXIOverrideGeoCoord<PXIOverrideMagnification<PXIOverrideStripHeight<PXIImageFilter>>>> {
public:
    // How the read in progress works.
    static constexpr int kModeNone = 0;
    static constexpr int kModeStreaming = 1;
    static constexpr int kModePassThrough = 2;
    static constexpr int kModeRowByRow = 3;
    static constexpr int kModeSingleStrip = 4;

    // Buffered upstream data: the window it holds and its planes.
    struct SourceStrip {
        SourceStrip(const PXIPixel& pixel, std::uint32_t width, std::uint32_t height)
            : buffer(pixel, width, height) {}
        PXISceneRect scene;
        PXIBandBuffer buffer;
    };

    // A new filter (reference count 1), or null when memory runs out.
    static PXIMultiResFilter* create();
    ~PXIMultiResFilter() override;

    // Before initialize; a scale left at 0 takes initialize's default scale.
    void setScale(double xScale, double yScale);
    [[nodiscard]] int initialize(PXIImageStage* upstream, double defaultScale,
                                 double minMagnification, double maxMagnification);
    [[nodiscard]] int initializeWithDefaults(PXIImageStage* upstream);
    // The power of two at which the short side of a width x height image lies above size / 2 and
    // at most at size.
    static double minMagnificationForSize(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t size);
    [[nodiscard]] int setLevelBias(double bias);
    // 1 nearest neighbour, 2 bilinear, 3 bicubic; Status::FilterNoResamplerOrStage otherwise.
    [[nodiscard]] int setResampleKind(int kind);

    // The source magnification, factors, read mode and source window of a scene; false when the
    // scene maps to nothing.
    bool mapSceneToSource(const PXISceneRect& scene, int& mode, double& xFactor, double& yFactor,
                          PXISceneRect& sourceScene) const;

    double xScale() const { return m_xScale; }
    double yScale() const { return m_yScale; }
    double levelBias() const { return m_levelBias; }
    // The mode of the last read begun.
    int mode() const { return m_mode; }
    const PXISceneRect& sourceScene() const { return m_sourceScene; }

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const override;
    bool supportsCapability(int capability) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    PXIMultiResFilter() = default;

    // Source position (rows of the source magnification) of output row `row` of the read.
    double sourceRowOf(std::int64_t row) const;
    // The source row whose kernel serves a position, as the resampler truncates it.
    static std::int64_t kernelRowOf(double position, std::int64_t top);
    [[nodiscard]] int beginStreaming(const PXIPixel& requested);
    [[nodiscard]] int decodeStreaming(PXIBandBuffer& strip, std::int32_t rows);
    // The source rows output row `row` of the read reaches, within the rows every mode reads, so
    // that the window's edge rows repeat as they do when the whole window is buffered.
    void kernelRowsOf(std::int64_t row, std::int64_t& top, std::int64_t& bottom) const;
    [[nodiscard]] int beginBands(const PXIPixel& requested);
    [[nodiscard]] int decodeBands(PXIBandBuffer& strip, std::int32_t rows);
    // Makes the band hold source rows `top` to `bottom` (those of output row `row`) and, below
    // them, those of as many following output rows as fit; rows already held are kept.
    [[nodiscard]] int fillBand(std::int64_t row, std::int64_t top, std::int64_t bottom);
    [[nodiscard]] int readNextUpstreamStrip(SourceStrip& into);
    // Output rows first to last (of this strip; `rowsBefore` precede it in the read) from the
    // source rows of `upper` and, below them, `lower`, whose first row is source row `top`.
    [[nodiscard]] int resampleRows(PXIBandBuffer& strip, std::int32_t first, std::int32_t last,
                                   const PXIBandBuffer& upper, const PXIBandBuffer* lower,
                                   std::int64_t top);
    void freeStrips();

    double m_xScale = 0;
    double m_yScale = 0;
    double m_levelBias = 0;
    int m_mode = kModeNone;
    double m_xFactor = 0;
    double m_yFactor = 0;
    PXISceneRect m_sourceScene;
    // The scene's origin in source pixels.
    double m_xOrigin = 0;
    double m_yOrigin = 0;
    // The source columns and rows every mode resamples from: the source window grown by the
    // kernel's margins, cut to the image.
    PXISceneRect m_window;
    int m_upstreamStripsRead = 0;
    int m_stripsDone = 0;
    // Output rows made so far in this read.
    std::int64_t m_rowsDone = 0;
    int m_upstreamStripHeight = 0;
    // Output rows of the read's scene.
    std::int64_t m_outputRows = 0;
    // The most source rows one band holds, and the row grid its ends keep to.
    std::int64_t m_bandRows = 0;
    std::int64_t m_bandGrid = 1;
    std::unique_ptr<SourceStrip> m_olderStrip;
    std::unique_ptr<SourceStrip> m_newerStrip;
    std::unique_ptr<PXIResampler> m_resampler;
};

} // namespace Parvix
