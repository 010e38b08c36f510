#pragma once

#include "image/writer/PXIGeoFileImageWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

namespace pngwriteshim {
struct Encoder;
}

// Writes a scene as a truecolour PNG (grey, grey with alpha, RGB, RGB with alpha; 8 or 16 bits)
// through libpng, with a bKGD chunk from the background pixel and never a tRNS chunk.
class PNGImageWriter : public PXIGeoFileImageWriter {
public:
    PNGImageWriter();
    ~PNGImageWriter() override;

    // Unsigned 8- or 16-bit samples (else Status::WriterSampleUnsupported) in grey or RGB, alpha
    // allowed (else Status::WriterColorUnsupported).
    [[nodiscard]] int initialize(PXIImageStage* image);

    // Opens the output and writes the header; Status::WriterPngNotCreated or
    // Status::WriterPngFailed (with libpng's message as status detail) give the write up.
    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    // Ends the PNG (a failure gives the write up, and the old file stays), then the base closes
    // the output.
    [[nodiscard]] int writeEnd() override;

private:
    struct EncoderFree {
        void operator()(pngwriteshim::Encoder* encoder) const;
    };

    // The shim's status, with libpng's message as status detail for its errors.
    [[nodiscard]] int shimFailure(int status);

    std::unique_ptr<pngwriteshim::Encoder, EncoderFree> m_encoder;
    std::vector<std::uint8_t> m_row;
};

} // namespace Parvix
