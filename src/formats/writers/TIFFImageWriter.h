#pragma once

#include "image/writer/PXIGeoFileImageWriter.h"

#include "core/PXStatus.h"
#include "formats/tiff/TIFFLibraryErrors.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// Writes a scene as an uncompressed classic TIFF through libtiff, with the GeoTIFF tags known to
// it; optionally the GeoTIFF keys and the no-data tag, optionally the resolution tags.
class TIFFImageWriter : public PXIGeoFileImageWriter {
public:
    explicit TIFFImageWriter(bool writeGeoKeys);
    ~TIFFImageWriter() override;

    // Whether tags 282 and 283 are written.
    void setResolutionTags(bool on) { m_writeResolutionTags = on; }
    // 1 (none) or 8 (Deflate); another value is refused with Status::InvalidArgument.
    [[nodiscard]] int setCompression(int compression);

    // Unsigned, signed or floating samples of any size (else Status::WriterSampleUnsupported)
    // in grey, RGB, CMYK or multispectral, alpha allowed (else Status::WriterColorUnsupported).
    [[nodiscard]] int initialize(PXIImageStage* image);

    // Status::WriterSceneTooLarge (before the output is opened) for a scene of 2^32 - 10^6 bytes
    // or more; then opens the output and the TIFF and writes the tags.
    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    // Flushes the TIFF (a failure gives up the write, and the old file stays) and closes it,
    // then the base closes the output.
    [[nodiscard]] int writeEnd() override;

private:
    struct TiffClose {
        void operator()(TIFF* tiff) const;
    };

    // libtiff's client procedures over the output stream, with this writer as the handle.
    static tmsize_t readOutput(thandle_t self, void* buffer, tmsize_t count);
    static tmsize_t writeOutput(thandle_t self, void* buffer, tmsize_t count);
    static toff_t seekOutput(thandle_t self, toff_t offset, int whence);
    static int leaveOutputOpen(thandle_t);
    static toff_t outputSize(thandle_t self);
    void noteOutputFailure(int error);

    // The recorded libtiff error (cleared, with its message as status detail), else `fallback`.
    [[nodiscard]] int takeLibraryError(int fallback);
    [[nodiscard]] int openTiff();
    [[nodiscard]] int writeTags(const PXISceneRect& scene);
    [[nodiscard]] int writeLayoutTags(const PXISceneRect& scene);
    [[nodiscard]] int writeMetadataTags();
    [[nodiscard]] int writeSampleRange();
    [[nodiscard]] int writeGeoTags(const PXISceneRect& scene);
    [[nodiscard]] int writeNoData();
    [[nodiscard]] int writeResolution();
    // The answer of a TIFFSetField: 0, the recorded error, or Status::WriterTiffTagRefused.
    [[nodiscard]] int tagSet(int ok);

    std::unique_ptr<TIFF, TiffClose> m_tiff;
    bool m_writeResolutionTags = true;
    bool m_writeGeoKeys;
    std::uint32_t m_row = 0;
    std::uint16_t m_compression = COMPRESSION_NONE;
    std::vector<std::uint8_t> m_rowBuffer;
    // Set by this writer's libtiff handler, read and cleared after each libtiff call.
    TIFFLibraryErrors m_libraryErrors{Status::WriterTiffLibraryError};
    // The first failed write or seek of the output in this write.
    int m_outputError = 0;
};

} // namespace Parvix
