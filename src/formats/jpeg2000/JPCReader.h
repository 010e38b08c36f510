#pragma once

#include "core/PXIReferenceCountedObject.h"
#include "core/StageRef.h"
#include "formats/jpeg2000/Jpeg2000Channels.h"
#include "formats/jpeg2000/Jpeg2000ReaderSource.h"
#include "image/stage/PXIImageReader.h"
#include "platform/jp2kit/StripeDecompressor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIMetadataDatabase;

// The image stage of one codestream of a JPEG 2000 source: decodes only the requested bands of
// a scene, at the scene's level, strip by strip through the kit's stripe decompressor. The
// source (and whatever owns it, the manager) must outlive the reader.
class JPCReader : public PXIImageReader {
public:
    static StageRef<JPCReader> create();
    ~JPCReader() override;

    // Retains the manager (may be null), then open and setUp.
    [[nodiscard]] int initialize(PXIReferenceCountedObject* manager, Jpeg2000ReaderSource& source,
                                 int index, bool persistent, float rate,
                                 const PXIMetadataDatabase* metadata);
    // Opens the codestream and checks what the reader can deliver: Status::JP2TooManyComponents,
    // Status::JP2ComponentsDiffer, Status::JP2ProgressionOrder; kit failures as kitStatusOf.
    // A positive rate (bits per pixel) limits the bytes a decode reads.
    [[nodiscard]] int open(Jpeg2000ReaderSource& source, int index, bool persistent, float rate);
    // The image's properties: Status::JP2ComponentsDiffer, Status::JP2TooManyBits, metadata and
    // world-file statuses.
    [[nodiscard]] int setUp(const PXIMetadataDatabase* metadata);

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect&) const override { return 0; }
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;
    const char* sourceName() const override;

private:
    JPCReader() : PXIImageReader(true) {}

    [[nodiscard]] int colourScheme(PXColorScheme& scheme) const;
    // Whether the JP2 header describes the first codestream as it is: its image header's size,
    // component count and depth, and a component mapping that names only components it has.
    bool headerAgreesWithCodestream() const;
    // From the fewest levels of any tile down to the first level whose image is more than 15
    // pixels on both sides.
    void setMagnifications();
    [[nodiscard]] int readWorldFile();
    // The strip's bands from their components' next rows, through the palette.
    [[nodiscard]] int decodeThroughPalette(PXIBandBuffer& strip, int rows);

    StageRef<PXIReferenceCountedObject> m_manager;
    Jpeg2000ReaderSource* m_source = nullptr;
    int m_index = -1;
    jp2kit::Codestream* m_codestream = nullptr;
    bool m_persistent = false;
    std::int32_t m_x0 = 0;
    std::int32_t m_y0 = 0;
    int m_layers = 0;
    std::vector<int> m_precision;
    std::vector<bool> m_signed;
    // The bands of a header that maps channels through a palette; inactive otherwise.
    Jpeg2000PaletteBands m_palette;
    // The components the read in progress decodes, and, through a palette, where each requested
    // band's component is among them.
    std::vector<int> m_decodedComponents;
    std::vector<int> m_positions;
    std::unique_ptr<jp2kit::StripeDecompressor> m_stripes;
    std::int64_t m_sceneHeight = 0;
    std::int64_t m_rowsDone = 0;
    // Columns between the scene's left edge and the decoded region's.
    std::int64_t m_columnOffset = 0;
    int m_decodes = 0;
};

} // namespace Parvix
