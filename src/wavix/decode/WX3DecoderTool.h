#pragma once

#include "core/IntRect.h"
#include "image/stage/PXIImageReader.h"
#include "wavix/wavelet/PipelinedWaveletDecoder.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Parvix {

class DecodeBase;
class WX3ImageSource;
class WX3PlaneStoreClient;

// Decodes one WX3 or WX4 image at any magnification, strip by strip: each scene becomes a
// rectangle at a resolution level, synthesised from band lines that a DecodeBase decodes out of
// the plane store as they are reached. One read at a time.
class WX3DecoderTool : public PXIImageReader {
public:
    WX3DecoderTool();
    ~WX3DecoderTool() override;
    WX3DecoderTool(const WX3DecoderTool&) = delete;
    WX3DecoderTool& operator=(const WX3DecoderTool&) = delete;

    // Keeps the source (not owned; opened, and alive while attached) and takes the client, then
    // sets the reader's properties from the image. 2009 for an image whose P3 or P5 is set;
    // UnknownColorScheme and UnsupportedSampleSize for codes with no scheme or sample type.
    [[nodiscard]] int attachPlaneSource(WX3ImageSource& source,
                                        std::unique_ptr<WX3PlaneStoreClient> client);
    [[nodiscard]] int initProperties();
    // Checks the header's range against the samples the image's coarsest level decodes to (a
    // window of it at most kObservedSide a side, from its middle; an alpha band and the no-data
    // value left out), where it could hold none of them (WX3ImageInfo::rangeNeedsSamples). A
    // float image whose range holds no two integers, or none of those samples, is shown over
    // their range, which is also the span its scale and offset are checked against; an integer
    // image whose range holds none of them is neither clamped to it nor shown over it, but over
    // their range. Taken as it is, such a range shows every sample black or white. Nothing
    // changes for a range that holds them, or when the decode fails or finds no sample.
    void observeSamples();
    // The scene observeSamples decodes, at the coarsest level; false before the tool is attached.
    bool observedScene(PXISceneRect& scene) const;
    static constexpr std::uint32_t kObservedSide = 512;

    // The size at the level the magnification rounds to.
    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    const char* sourceName() const override;

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

    WX3PlaneStoreClient* storeClient() const { return m_client.get(); }
    // The band source of the current scene, or null.
    DecodeBase* bandSource() const { return m_base.get(); }

private:
    void releaseDecoder();
    [[nodiscard]] int setSampleRange();

    WX3ImageSource* m_source = nullptr;
    std::unique_ptr<WX3PlaneStoreClient> m_client;
    int m_levels = 0;
    // The span of a float image's stored integers: its header's, or what its coarsest level
    // decoded to; none while neither is known.
    std::optional<WX3IntegerSpan> m_integers;
    // Whether integer samples are clamped to the type alone: the header's range held none of
    // them, or they are being observed.
    bool m_unclamped = false;
    std::unique_ptr<DecodeBase> m_base;
    std::unique_ptr<PipelinedWaveletDecoder> m_decoder;
    // Where the scene's upper-left pixel lies at its level, and the part of it that is decoded.
    std::int64_t m_sceneX = 0;
    std::int64_t m_sceneY = 0;
    std::int32_t m_sceneTopRow = 0; // the scene's own first row, as its strips count it
    IntRect m_decoded{0, 1, -1, 0};
    // Position in the scene's pixel of each selected component, in increasing band order.
    std::vector<std::uint16_t> m_targets;
    int m_failure = 0;
};

} // namespace Parvix
