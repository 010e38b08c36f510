/*
 * Adapts an older Image to a pipeline reader stage. initialize copies the image's size, pixel
 * layout, range, background, lookup table, metadata and geo coordinates into the reader, then
 * reads a sibling world file. decodeStrip then packs one strip of every band into m_rows as
 * consecutive planes. It asks the image for that rectangle in the form matching the strip's sample
 * type and hands the plane pointers to the strip. setImage must be called before initialize or
 * decodeStrip; both return Status::Failure without an image.
 */
#include "formats/oldimage/OldImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"

namespace Parvix {

int OldImageReader::initialize(const PXFilePath& file, bool useWorldFile) {
    if (!m_image)
        return Status::Failure;
    // The base is initialized before any properties are set on it.
    if (const int status = PXIGeoImageReader::initialize(useWorldFile))
        return status;
    const Image& image = *m_image;
    setDimensions(image.width(), image.height());
    // Default geo coordinates are set first; the image's own coordinates, when it has them,
    // replace them further down.
    if (const int status = setDefaultGeoCoordinates(*this))
        return status;
    const int status = statusOf([&] {
        // Only one PXIPixel is built from the image, so every band shares the image's colour
        // scheme and sample type. The single minimum and maximum are applied to all bands.
        const PXIPixel layout(image.colorScheme(), image.bandCount(), image.sampleType());
        if (const int s = setPixelProps(layout))
            return s;
        if (image.hasDynamicRange()) {
            PXIPixel minimum(layout);
            PXIPixel maximum(layout);
            minimum.setAllValues(image.minimum());
            maximum.setAllValues(image.maximum());
            if (const int s = setDynamicRange(minimum, maximum))
                return s;
        }
        if (const int s = setBackgroundPixel(image.backgroundPixel()))
            return s;
        // Older images give no no-data pixel, so it is always cleared.
        if (const int s = setNoDataPixel(nullptr))
            return s;
        if (const int s = setPixelLookupTable(image.lookupTable()))
            return s;
        m_path = file;
        PXIMetadataEditor editor(*m_metadata);
        // A path without a UTF-8 form is recorded as an empty input name.
        if (const int s = editor.setInputName(file.utf8Path() ? file.utf8Path() : ""))
            return s;
        if (const int s = editor.setInputFileSize(double(image.fileSize())))
            return s;
        if (const int s = m_image->addMetadata(*m_metadata))
            return s;
        if (image.geoCoordinates()) {
            if (const int s = setGeoCoordinates(*image.geoCoordinates()))
                return s;
        }
        // One slot per band. decodeStrip fills these with plane addresses and refuses a strip with
        // more bands than slots.
        m_planes.assign(image.bandCount(), nullptr);
        return Status::Ok;
    });
    if (status)
        return status;
    bool found = false;
    // The world file is read last, after the image's own coordinates have been set.
    return readSiblingWorldFile(file, found, true);
}

int OldImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_image)
        return Status::Failure;
    const PXIPixel& layout = strip.pixelProps();
    const std::uint64_t columns = stripScene.numColumns();
    const std::uint64_t rows = stripScene.numRows();
    const std::uint64_t sampleBytes = layout.maxSampleBytes();
    // Each plane holds every sample of one band for the strip. Example: 3 bands of 16-bit samples
    // over 100 columns and 10 rows give planeBytes 2000 and bytes 6000, with planes starting at
    // offsets 0, 2000 and 4000.
    const std::uint64_t planeBytes = sampleBytes * columns * rows;
    const std::uint64_t bytes = planeBytes * layout.numBands();
    // The total must fit the buffer's 32-bit size before the resize is attempted.
    if (bytes > 0xFFFFFFFFu || !m_rows.resize(std::uint32_t(bytes)))
        return Status::OldImageBufferNotGrown;
    if (m_planes.size() < layout.numBands())
        return Status::OldImageNoRowType;
    // The plane addresses are recomputed for every strip because the resize may move the buffer.
    for (std::uint16_t i = 0; i < layout.numBands(); ++i)
        m_planes[i] = m_rows.data() + i * planeBytes;
    // The image receives the strip's own scene columns and rows, right and bottom included.
    const ImageRect rect{std::uint32_t(stripScene.leftColumn()),
                         std::uint32_t(stripScene.rightColumn()),
                         std::uint32_t(stripScene.topRow()), std::uint32_t(stripScene.bottomRow())};
    int status = Status::Ok;
    // statusOf turns the engine's own exceptions into a status; any other exception, including an
    // image's unsupported-form exception if it escapes statusOf, ends as OldImageReadException.
    try {
        status = statusOf([&] {
            switch (layout.sampleType()) {
            // Signed and unsigned types of a width share one read; the image writes raw bytes of
            // that width.
            case PXSampleTypeUInt8:
            case PXSampleTypeSInt8:
                m_image->readRows8(rect, m_rows.data());
                return Status::Ok;
            case PXSampleTypeUInt16:
            case PXSampleTypeSInt16:
                m_image->readRows16(rect, reinterpret_cast<std::uint16_t*>(m_rows.data()));
                return Status::Ok;
            case PXSampleTypeFloat32:
                m_image->readRowsFloat(rect, reinterpret_cast<float*>(m_rows.data()));
                return Status::Ok;
            default:
                return Status::OldImageNoRowType;
            }
        });
    } catch (...) {
        return Status::OldImageReadException;
    }
    if (status)
        return status;
    // Called only after a successful read, so the strip never takes partly filled planes on
    // failure.
    strip.importPlanes(m_planes.data());
    return Status::Ok;
}

} // namespace Parvix
