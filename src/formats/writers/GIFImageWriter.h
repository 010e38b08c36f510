#pragma once

#include "image/writer/PXIGeoFileImageWriter.h"

namespace Parvix {

// Writes a scene as a single-image GIF through giflib. The colour table needs the whole picture,
// so `write` reads the scene at once instead of strip by strip. A scene of at most 256 colours
// keeps them exactly: the table lists them in ascending order of (red, green, blue), the unused
// entries black. More colours go through giflib's quantiser, which keeps 5 bits a channel.
class GIFImageWriter : public PXIGeoFileImageWriter {
public:
    GIFImageWriter() : PXIGeoFileImageWriter(true) {}
    ~GIFImageWriter() override;

    // Unsigned 8-bit (else Status::WriterSampleUnsupported) grey or RGB without alpha (else
    // Status::WriterColorUnsupported).
    [[nodiscard]] int initialize(PXIImageStage* image);

    // Status::WriterSceneTooLarge before the scene is read for a side over 65535 pixels or 2^31
    // pixels or more; then reads the scene, chooses the colours, opens the output and encodes.
    // Status::WriterGifWriteFailed when the output refuses the data, Status::WriterGifFailed for
    // another giflib failure.
    [[nodiscard]] int write(const PXISceneRect& scene) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer&, const PXISceneRect&) override { return 0; }
};

} // namespace Parvix
