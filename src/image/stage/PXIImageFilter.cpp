/*
 * Implements the filter's pass-through: each property getter, setter, delegate accessor and read
 * hook asks the retained previous stage, so a chain of filters ends in answers from its reader.
 * Before initialize, or after releasePreviousStage, m_previous is empty and each method answers a
 * fixed fallback instead. The decode hooks call the previous stage's full read methods, not its
 * decode hooks, so that stage's own request checks, read state and progress reporting run as well.
 */
#include "image/stage/PXIImageFilter.h"

#include "core/PXStatus.h"

namespace Parvix {

// A filter asked anything before initialize has nowhere to forward to; it answers empty values
// and failures rather than dereferencing nothing.

int PXIImageFilter::initialize(PXIImageStage* previous) {
    // Always answers Ok; a null stage leaves the filter with nothing to forward to, so every later
    // call takes its fallback.
    m_previous.assign(previous);
    return Status::Ok;
}

std::uint32_t PXIImageFilter::width() const {
    return m_previous ? m_previous->width() : 0;
}
std::uint32_t PXIImageFilter::height() const {
    return m_previous ? m_previous->height() : 0;
}

int PXIImageFilter::dimensionsAtMagnification(double m, std::uint32_t& width,
                                              std::uint32_t& height) const {
    // Without a previous stage the call fails and width and height stay as the caller left them.
    return m_previous ? m_previous->dimensionsAtMagnification(m, width, height) : Status::Failure;
}

const PXIPixel* PXIImageFilter::pixelProps() const {
    return m_previous ? m_previous->pixelProps() : nullptr;
}
const PXIPixel* PXIImageFilter::backgroundPixel() const {
    return m_previous ? m_previous->backgroundPixel() : nullptr;
}
const PXIPixel* PXIImageFilter::noDataPixel() const {
    return m_previous ? m_previous->noDataPixel() : nullptr;
}
const PXIPixelLookupTable* PXIImageFilter::pixelLookupTable() const {
    return m_previous ? m_previous->pixelLookupTable() : nullptr;
}
const PXIPixel* PXIImageFilter::minDynamicRange() const {
    return m_previous ? m_previous->minDynamicRange() : nullptr;
}
const PXIPixel* PXIImageFilter::maxDynamicRange() const {
    return m_previous ? m_previous->maxDynamicRange() : nullptr;
}
const PXIGeoCoordinates* PXIImageFilter::geoCoordinates() const {
    return m_previous ? m_previous->geoCoordinates() : nullptr;
}
bool PXIImageFilter::isGeoCoordinatesImplicit() const {
    return m_previous && m_previous->isGeoCoordinatesImplicit();
}
const PXIMetadataDatabase* PXIImageFilter::metadata() const {
    return m_previous ? m_previous->metadata() : nullptr;
}
double PXIImageFilter::minMagnification() const {
    // Both magnification fallbacks are 1.0, so an unconnected filter claims only full size.
    return m_previous ? m_previous->minMagnification() : 1.0;
}
double PXIImageFilter::maxMagnification() const {
    return m_previous ? m_previous->maxMagnification() : 1.0;
}
bool PXIImageFilter::isSelective() const {
    return m_previous ? m_previous->isSelective() : true;
}

PXModificationFlags PXIImageFilter::modifications(const PXISceneRect& scene) const {
    // UNKNOWN is added even without a previous stage, since a filter that keeps this method cannot
    // say what it did to the pixels; a reader's LOSSLESS|SCALED comes out as
    // LOSSLESS|SCALED|UNKNOWN.
    return (m_previous ? m_previous->modifications(scene) : 0) | PXModUnknown;
}

void PXIImageFilter::setProgressDelegate(PXIProgressCallback* delegate) {
    // Delegates are kept only where the chain ends; with no previous stage the delegate is dropped
    // and progressDelegate answers null.
    if (m_previous)
        m_previous->setProgressDelegate(delegate);
}
PXIProgressCallback* PXIImageFilter::progressDelegate() const {
    return m_previous ? m_previous->progressDelegate() : nullptr;
}
void PXIImageFilter::setInterruptDelegate(PXIInterruptDelegate* delegate) {
    if (m_previous)
        m_previous->setInterruptDelegate(delegate);
}
PXIInterruptDelegate* PXIImageFilter::interruptDelegate() const {
    return m_previous ? m_previous->interruptDelegate() : nullptr;
}
int PXIImageFilter::stripHeight() const {
    // 16 rows is reported without a previous stage, although setStripHeight then fails.
    return m_previous ? m_previous->stripHeight() : 16;
}
int PXIImageFilter::setStripHeight(int rows) {
    return m_previous ? m_previous->setStripHeight(rows) : Status::Failure;
}
std::int64_t PXIImageFilter::sceneSizeKB(const PXISceneRect& scene) const {
    return m_previous ? m_previous->sceneSizeKB(scene) : 0;
}
bool PXIImageFilter::clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const {
    // Without a previous stage: false, with clipped untouched.
    return m_previous && m_previous->clipScene(scene, clipped);
}
int PXIImageFilter::setBackgroundPixel(const PXIPixel* pixel) {
    return m_previous ? m_previous->setBackgroundPixel(pixel) : Status::Failure;
}
int PXIImageFilter::setNoDataPixel(const PXIPixel* pixel) {
    return m_previous ? m_previous->setNoDataPixel(pixel) : Status::Failure;
}
int PXIImageFilter::setGeoCoordinates(const PXIGeoCoordinates& geo) {
    return m_previous ? m_previous->setGeoCoordinates(geo) : Status::Failure;
}
int PXIImageFilter::setDynamicRange(const PXIPixel& min, const PXIPixel& max) {
    return m_previous ? m_previous->setDynamicRange(min, max) : Status::Failure;
}
int PXIImageFilter::setSampleBits(std::uint8_t bits) {
    return m_previous ? m_previous->setSampleBits(bits) : Status::Failure;
}
int PXIImageFilter::setPixelLookupTable(const PXIPixelLookupTable* table) {
    return m_previous ? m_previous->setPixelLookupTable(table) : Status::Failure;
}
int PXIImageFilter::setMetadata(const PXIMetadataDatabase* metadata) {
    return m_previous ? m_previous->setMetadata(metadata) : Status::Failure;
}
PXIMaskSource* PXIImageFilter::maskSource() const {
    return m_previous ? m_previous->maskSource() : nullptr;
}
bool PXIImageFilter::supportsCapability(int capability) const {
    return m_previous && m_previous->supportsCapability(capability);
}

int PXIImageFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // Calling readBegin rather than decodeBegin makes the previous stage check the request and set
    // up its own strip count; each stage then polls the same forwarded delegates.
    return m_previous ? m_previous->readBegin(requested, scene) : Status::Failure;
}
int PXIImageFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // The strip buffer is handed on as it is, so it must have the layout the previous stage was
    // begun with.
    return m_previous ? m_previous->readStrip(strip, stripScene) : Status::Failure;
}
int PXIImageFilter::decodeEnd() {
    // The previous stage's readEnd also discards its read state and reports its completion.
    return m_previous ? m_previous->readEnd() : Status::Failure;
}

} // namespace Parvix
