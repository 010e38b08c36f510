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
    // For a float image whose header's range holds no two integers: the integers its coarsest
    // level decodes to (a window of it at most kObservedSide a side, from its middle) become
    // the span that its scale and offset are checked against and that its dynamic range maps.
    // Without them the image would be shown over a range that says nothing of its samples.
    // Nothing changes for another image, or when that decode fails or finds one value only.
    void observeSampleIntegers();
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
