#pragma once

#include "image/writer/PXIGeoFileImageWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

namespace jpegwriteshim {
struct Encoder;
}

// Writes a scene as a baseline JPEG: unsigned 8-bit samples through libjpeg, unsigned 16-bit ones
// as 12-bit JPEG through GDAL's JPEG driver (which carries the 12-bit coder the system's libjpeg
// lacks). The 12-bit path holds the whole scene until the end of the write and has no smoothing.
class JpegImageWriter : public PXIGeoFileImageWriter {
public:
    JpegImageWriter();
    ~JpegImageWriter() override;

    // Quality and smoothing are used only when 1 to 100 (else libjpeg's defaults: quality 75,
    // no smoothing). Unsigned 8- or 16-bit samples (else Status::WriterSampleUnsupported) in grey
    // or RGB without alpha (else Status::WriterColorUnsupported).
    [[nodiscard]] int initialize(PXIImageStage* image, int quality, int smoothing);

    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    // Finishes the JPEG (a failure gives the write up, and the old file stays), then the base
    // closes the output.
    [[nodiscard]] int writeEnd() override;

    bool eightBit() const { return m_eightBit; }

private:
    struct EncoderFree {
        void operator()(jpegwriteshim::Encoder* encoder) const;
    };

    [[nodiscard]] int shimFailure(int status);
    [[nodiscard]] int writeStrip8(PXIBandBuffer& strip);
    void keepStrip12(PXIBandBuffer& strip);
    [[nodiscard]] int finish12();

    int m_quality = 0;
    int m_smoothing = 0;
    bool m_eightBit = true;
    std::unique_ptr<jpegwriteshim::Encoder, EncoderFree> m_encoder;
    std::vector<std::uint8_t> m_row;
    // The 12-bit scene, band after band, clamped to 4095, and the rows kept so far.
    std::vector<std::uint16_t> m_samples12;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_rowsKept = 0;
};

} // namespace Parvix
