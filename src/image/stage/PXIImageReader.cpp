/*
 * Carries the reader-side logic: answering size, modification flags, scene size and clipping from
 * the stored properties; filling those properties from another image or from a metadata database;
 * and wrapping the read sequence so that a subclass able to decode only its full layout still
 * serves any valid band request. Every read step's status goes through recordFailure, which
 * attaches the source name to a failure. A side-file status passed to leaveOutSideFile is stored
 * and reported by leftOutSideFile instead of failing the open.
 */
#include "image/stage/PXIImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXSideFileStatus.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneOnImage.h"
#include "image/scene/PXLevels.h"
#include "support/util/PXStatusDetail.h"

namespace Parvix {

int PXIImageReader::dimensionsAtMagnification(double m, std::uint32_t& width,
                                              std::uint32_t& height) const {
    // Written so that a NaN magnification is outside the range too.
    if (!(m >= minMagnification() && m <= maxMagnification()))
        return Status::OutOfRange;
    // Each side is rounded up: 1001 x 600 at 0.5 gives 501 x 300.
    return Parvix::dimensionsAtMagnification(m_width, m_height, m, width, height);
}

PXModificationFlags PXIImageReader::modifications(const PXISceneRect& scene) const {
    PXModificationFlags flags = PXModLossless;
    const double m = scene.magnification();
    // SCALED needs a magnification other than 1 inside the range; out of range the dimensions also
    // fail, so only LOSSLESS is answered.
    if (m != 1.0 && m >= minMagnification() && m <= maxMagnification())
        flags |= PXModScaled;
    std::uint32_t width = 0, height = 0;
    // Compared with the size at the scene's own magnification: 501 columns at 0.5 of a 1001-wide
    // image is the whole row, not cropped.
    if (dimensionsAtMagnification(m, width, height) == Status::Ok &&
        (std::int64_t(scene.numColumns()) < width || std::int64_t(scene.numRows()) < height))
        flags |= PXModCropped;
    return flags;
}

std::int64_t PXIImageReader::sceneSizeKB(const PXISceneRect& scene) const {
    const std::int64_t bytes = m_pixelProps ? m_pixelProps->bytesPerPixel() : 0;
    // Counts alpha bytes, unlike rawSizeBytes, and truncates: 3 bytes x 100 x 100 = 30000 bytes
    // gives 29 KB.
    return bytes * scene.numRows() * scene.numColumns() / 1024;
}

bool PXIImageReader::clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const {
    PXISceneOnImage onImage(*this, scene);
    const bool inside = onImage.clipToImage();
    // A scene that does not meet the image is answered false and handed back unclipped.
    clipped = inside ? onImage.scene() : scene;
    return inside;
}

int PXIImageReader::initFromImage(const PXIImage* image) {
    if (!image)
        return setMetadata(nullptr);
    // Dimensions are set first because the default geo coordinates below are made from this
    // reader's own size.
    setDimensions(image->width(), image->height());
    if (const PXIPixel* props = image->pixelProps()) {
        if (const int status = setPixelProps(*props))
            return status;
    }
    if (const int status = setBackgroundPixel(image->backgroundPixel()))
        return status;
    if (const int status = setNoDataPixel(image->noDataPixel()))
        return status;
    if (const int status = setPixelLookupTable(image->pixelLookupTable()))
        return status;
    // The dynamic range is copied only when both ends exist.
    if (image->minDynamicRange() && image->maxDynamicRange()) {
        if (const int status =
                setDynamicRange(*image->minDynamicRange(), *image->maxDynamicRange()))
            return status;
    }
    const PXIGeoCoordinates* geo = image->geoCoordinates();
    // Implicit coordinates are not copied but rebuilt for this reader, the same as absent ones.
    if (image->isGeoCoordinatesImplicit() || !geo) {
        if (const int status = setDefaultGeoCoordinates(*this))
            return status;
    } else if (const int status = setGeoCoordinates(*geo)) {
        return status;
    }
    setMagnificationRange(image->minMagnification(), image->maxMagnification());
    if (const int status = setMetadata(image->metadata()))
        return status;
    // The metadata is taken first and only then stripped of the image-property tags, in this
    // reader's copy.
    return removeImagePropertyTags();
}

int PXIImageReader::removeImagePropertyTags() {
    if (!m_metadata)
        return Status::Ok;
    PXIMetadataEditor editor(*m_metadata);
    return editor.removeImagePropertyTags();
}

int PXIImageReader::initFromMetadata(const PXIMetadataDatabase& database, PXIPixel& layout,
                                     bool takePixelProps, bool takeGeo) {
    // statusOf turns running out of memory inside, when copying pixels or the table, into the
    // answered status.
    return statusOf([&] {
        const PXIMetadataView view(database);
        if (takePixelProps) {
            if (const int status = view.pixelProperties(layout))
                return status;
        }
        // The bounds are copies of the layout after pixelProperties may have updated it, so they
        // match the layout read.
        PXIPixel minimum(layout), maximum(layout);
        if (view.dynamicRange(minimum, maximum) != Status::Ok) {
            minimum.setToMinimum();
            maximum.setToMaximum();
        }
        // Pixel props are set before the dynamic range, background and no-data pixels that are
        // built on that layout.
        if (takePixelProps) {
            if (const int status = setPixelProps(layout))
                return status;
        }
        if (const int status = setDynamicRange(minimum, maximum))
            return status;

        PXIPixel special(layout);
        const bool hasBackground = view.backgroundPixel(special) == Status::Ok;
        if (const int status = setBackgroundPixel(hasBackground ? &special : nullptr))
            return status;
        // Reset to the layout so the no-data pixel does not start from the background's values.
        special = layout;
        const bool hasNoData = view.noDataPixel(special) == Status::Ok;
        if (const int status = setNoDataPixel(hasNoData ? &special : nullptr))
            return status;

        std::unique_ptr<PXIPixelLookupTable> table;
        if (const int status = view.lookupTable(layout, table))
            return status;
        if (const int status = setPixelLookupTable(table.get()))
            return status;

        if (takeGeo) {
            PXIGeoCoordinates geo;
            bool found = false;
            if (const int status = geo.readFromMetadata(database, found))
                return status;
            // Without geo tags the default grid is made from the dimensions the subclass has set
            // on this reader.
            const int status = found ? setGeoCoordinates(geo) : setDefaultGeoCoordinates(*this);
            if (status != Status::Ok)
                return status;
        }
        return removeImagePropertyTags();
    });
}

// Ok and any other status pass unchanged; only a left-out one is stored and turned into Ok.
int PXIImageReader::leaveOutSideFile(int status) {
    if (!Status::isLeftOutSideFile(status))
        return status;
    m_leftOutSideFile = status;
    return Status::Ok;
}

// With a 4-band layout: bands (2,1,0) differ in count, so true; (0,1,2,3) false; (1,0,2,3) true.
bool PXIImageReader::needsBandRemap(const PXIPixel& requested) const {
    if (!m_pixelProps || requested.numBands() != m_pixelProps->numBands())
        return true;
    for (std::uint16_t i = 0; i < requested.numBands(); ++i) {
        if (requested.sample(i).bandIndex() != i)
            return true;
    }
    return false;
}

int PXIImageReader::recordFailure(int status) const {
    // Ok passes without touching the status detail.
    if (status != Status::Ok)
        setStatusDetailContext(status, sourceName());
    return status;
}

int PXIImageReader::readBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (!m_handlesBandSelection && m_pixelProps && needsBandRemap(requested)) {
        // The subclass always sees its native layout, but only for a request it can serve:
        // one naming a band it does not have is refused here rather than copied from later.
        if (const int status = checkBandSelection(requested, *m_pixelProps))
            return recordFailure(status);
        // The subclass's decodeBegin is begun with the full native layout, not the request;
        // readStrip narrows each strip afterwards.
        return recordFailure(PXIImageStage::readBegin(*m_pixelProps, scene));
    }
    return recordFailure(PXIImageStage::readBegin(requested, scene));
}

int PXIImageReader::readStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // The same test as readBegin, made on the strip's layout, so each strip must have the layout
    // readBegin was given.
    if (m_handlesBandSelection || !m_pixelProps || !needsBandRemap(strip.pixelProps()))
        return recordFailure(PXIImageStage::readStrip(strip, stripScene));
    if (const int status = checkBandSelection(strip.pixelProps(), *m_pixelProps))
        return recordFailure(status);
    return recordFailure(statusOf([&] {
        // A full-layout buffer of the strip's size is made for each strip; strip band i is copied
        // from its source band, so bands (2,0) of RGB take bands 2 and 0.
        PXIBandBuffer all(*m_pixelProps, strip.width(), strip.height());
        if (const int status = PXIImageStage::readStrip(all, stripScene))
            return status;
        for (std::uint16_t i = 0; i < strip.bandCount(); ++i) {
            if (const int status = strip.copyBand(i, all, strip.sourceBandIndex(i)))
                return status;
        }
        return Status::Ok;
    }));
}

int PXIImageReader::readEnd() {
    return recordFailure(PXIImageStage::readEnd());
}

} // namespace Parvix
