/*
 * Reads one image of a WX3 container as a pipeline stage. init stores the container and image key,
 * opens the image source, reads the image's classical metadata into the reader's metadata, and
 * then takes the image's properties: size, colour scheme, sample type, dynamic range, background
 * and no-data pixels, geographic position and magnification range. Values the metadata gives win;
 * where it gives none, the image's own record fills them in. Decoding builds a plane source over
 * the image source and a decoder tool over the plane source, lazily and only once. The tool reads
 * through the plane source and the plane source through the image source, which sets the order in
 * which they are torn down.
 */
#include "wavix/reader/WX3SingleImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXImgProjection.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3Codes.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"

#include <cmath>
#include <new>
#include <optional>
#include <string>

namespace Parvix {

namespace {

// The upper end of the magnification range; the lower end comes from the image's resolution level
// count.
constexpr double LargestMagnification = 1048576.0; // 2^20

// The plane source's memory model for a reader's memory option; false for an option outside 1-4.
bool memoryModelOf(int memoryOption, int& model) {
    // Options 3 and 4 both give the full memory model.
    switch (memoryOption) {
    case 1:
        model = kWX3MemoryModelDefault;
        return true;
    case 2:
        model = kWX3MemoryModelPartial;
        return true;
    case 3:
    case 4:
        model = kWX3MemoryModelFull;
        return true;
    default:
        return false;
    }
}

// The WKT the metadata's coordinate-system tags give, when its geo tags carry none.
int wktFromSystemTags(const PXIMetadataDatabase& tags, std::optional<std::string>& wkt) {
    // The first kind of coordinate-system tags present is used, in this order; with none, `wkt`
    // stays unset and the result is Ok.
    if (hasGeoTiffKeyEntries(tags))
        return wktFromGeoTiffMetadata(tags, wkt);
    if (hasGeoKeyMetadata(tags))
        return wktFromGeoKeyMetadata(tags, wkt);
    if (hasImgProjectionMetadata(tags))
        return wktFromImgMetadata(tags, wkt);
    return Status::Ok;
}

} // namespace

StageRef<WX3SingleImageReader> WX3SingleImageReader::create() {
    // The reader is built not to handle band selection itself.
    return adoptNew(new (std::nothrow) WX3SingleImageReader(false), StripRows);
}

WX3SingleImageReader::WX3SingleImageReader(bool handlesBandSelection)
    : WavixSingleImageReaderBase(handlesBandSelection) {}

WX3SingleImageReader::~WX3SingleImageReader() {
    // The tool reads through the plane source, which reads through the image source.
    m_tool.reset();
    m_planes.reset();
    m_image.reset();
}

int WX3SingleImageReader::init(PXIReferenceCountedObject* manager,
                               WX3FileSimpleContainer* container, std::uint32_t imageKey,
                               PXIOStreamInf* worldFile, int memoryOption, int streamOption) {
    // A null container is refused before any member is set.
    if (!container)
        return Status::InvalidArgument;
    m_container = container;
    m_imageKey = imageKey;
    // The steps run in this order because initProperties reads both the open image source and the
    // metadata read just before it.
    if (const int status = initialize(false))
        return status;
    const WX3VersionRecord& version = container->versionRecord();
    const Identification identification{
        'w', 'a', 'v', 'x', version.generation, version.major, version.minor, version.revision};
    if (const int status = setReaderInfo(memoryOption, streamOption, identification))
        return status;
    setStageManager(manager);
    if (const int status = createImageSource())
        return status;
    if (const int status = readMetadata())
        return status;
    return initProperties(worldFile);
}

int WX3SingleImageReader::createImageSource() {
    // Construction runs inside statusOfVoid, so a failure to build the source comes back as a
    // status rather than escaping.
    if (const int status = statusOfVoid([&] {
            m_image = std::make_unique<WX3FileSimpleImageSource>(*m_container, m_imageKey);
        }))
        return status;
    const int status = m_image->open();
    // On a failed open the source is dropped, so resolutionLevels gives 0 and isLocked gives false
    // afterwards.
    if (status != Status::Ok)
        m_image.reset();
    return status;
}

int WX3SingleImageReader::readMetadata() {
    const WX3MetadataDesc key{WX3MetadataClassical, 0, m_imageKey};
    // An image without a classical metadata item keeps an empty metadata and succeeds.
    if (!m_container->metadata().hasItem(key))
        return Status::Ok;
    std::unique_ptr<PXIODynamicMemStream> bytes = newMemoryStream();
    if (!bytes)
        return Status::WavixMetadataUnreachable;
    // A lookup may load the packet, which reads the container's stream.
    if (const int status = m_container->openStream())
        return status;
    const int read = m_container->metadata().readMetadata(key, *bytes);
    // The stream is closed whether or not the read worked; a read failure is reported before a
    // close failure.
    const int closed = m_container->closeStream();
    if (read != Status::Ok)
        return read;
    if (closed != Status::Ok)
        return closed;
    // The read leaves the memory stream at its end, so it is rewound before the metadata reader
    // parses it.
    if (const int status = bytes->seek(0, PXSeekBegin))
        return status;
    PXIMetadataClassicalReader reader(*m_metadata, *bytes);
    return reader.read();
}

int WX3SingleImageReader::initProperties(PXIOStreamInf* worldFile) {
    const WX3ImageInfo& info = m_image->imageInfo();
    setDimensions(m_image->width(), m_image->height());
    const PXColorScheme scheme = colorSchemeFromWxCode(info.colorCode);
    // A colour code with no known scheme is reported as a bad band count, an unknown sample code
    // as a bad sample type.
    if (scheme == PXColorSchemeNone)
        return Status::WavixBadBandCount;
    const PXSampleType type = sampleTypeFromWxCode(info.sampleCode);
    if (type == PXSampleTypeNone)
        return Status::WavixBadSampleType;
    if (const int status = statusOf([&] {
            PXIPixel layout(scheme, info.bandCount, type);
            // A copy: taking the properties removes their tags from the reader's own metadata.
            const PXIMetadataDatabase tags(*m_metadata);
            const PXIMetadataView view(tags);
            PXIPixel probe(layout);
            PXIPixel probeMax(layout);
            // A range of the metadata that no sample can fill is no claim: the record's serves.
            const bool tagRange = view.dynamicRange(probe, probeMax) == Status::Ok &&
                                  claimFillsEveryBand(probe, probeMax);
            // The probe is reset to the bare layout before each query, so values left by one query
            // do not leak into the next.
            probe = layout;
            const bool tagBackground = view.backgroundPixel(probe) == Status::Ok;
            probe = layout;
            const bool tagNoData = view.noDataPixel(probe) == Status::Ok;
            if (const int s = initFromMetadata(tags, layout, true, false))
                return s;
            // What the metadata leaves open, the image's own record gives.
            if (!tagRange) {
                if (const int s = setRecordRange(layout))
                    return s;
            }
            const WX3GeoInfo& geo = m_image->geoInfo();
            // The record's background and no-data pixels are used only where the metadata gave
            // none and the record holds one.
            if (!tagBackground && geo.background) {
                if (const int s = setBackgroundPixel(geo.background.get()))
                    return s;
            }
            if (!tagNoData && geo.noData) {
                if (const int s = setNoDataPixel(geo.noData.get()))
                    return s;
            }
            return initGeoCoordinates(tags);
        }))
        return status;
    // The lowest magnification is that of the level at the level count, the highest is 2^20.
    setMagnificationRange(magnificationOfLevel(resolutionLevels()), LargestMagnification);
    if (worldFile) {
        bool found = false;
        // Whether a world file was found is not used further.
        if (const int status = readWorldFileStream(*worldFile, found, false))
            return status;
    }
    // Once the properties are taken, their tags are removed from the reader's own metadata.
    PXIMetadataEditor editor(*m_metadata);
    return editor.removeImagePropertyTags();
}

int WX3SingleImageReader::setRecordRange(const PXIPixel& layout) {
    // Marks that the range came from the record, so passwordTaken knows it may still be refined
    // from the samples.
    m_recordRange = true;
    // A range that could hold none of the samples is checked against them, once they can be
    // decoded: a locked image's when its password is given.
    if (!isLocked() && imageInfo().rangeNeedsSamples() && createPlaneSource() == Status::Ok)
        return observeSamples();
    // Otherwise the header's sample range is set on every band; a locked image keeps it until its
    // password is given.
    const WX3ImageInfo& info = m_image->imageInfo();
    double lo = 0, hi = 0;
    info.sampleRange(info.headerIntegers(), lo, hi);
    PXIPixel minimum(layout), maximum(layout);
    minimum.setAllValues(lo);
    maximum.setAllValues(hi);
    return setDynamicRange(minimum, maximum);
}

int WX3SingleImageReader::observeSamples() {
    m_tool->observeSamples();
    // When the tool reports no minimum or maximum, the range is left as it was and the call still
    // succeeds.
    if (!m_tool->minDynamicRange() || !m_tool->maxDynamicRange())
        return Status::Ok;
    return setDynamicRange(*m_tool->minDynamicRange(), *m_tool->maxDynamicRange());
}

void WX3SingleImageReader::passwordTaken() {
    // The look its record's range waited for; a range of its metadata needs none.
    if (m_recordRange && isLocked() && imageInfo().rangeNeedsSamples() &&
        createPlaneSource() == Status::Ok)
        (void)observeSamples();
}

int WX3SingleImageReader::initGeoCoordinates(const PXIMetadataDatabase& tags) {
    PXIGeoCoordinates coordinates;
    bool found = false;
    if (const int status = coordinates.readFromMetadata(tags, found))
        return status;
    std::optional<std::string> wkt;
    // A WKT read with the metadata's coordinates comes first; only without one are the
    // coordinate-system tags consulted.
    if (found && coordinates.wkt())
        wkt = coordinates.wkt();
    else if (const int status = wktFromSystemTags(tags, wkt))
        return status;
    const WX3GeoInfo& geo = m_image->geoInfo();
    if (geo.hasGeo) {
        // The image's own position wins over the metadata's; a WKT found there stays.
        coordinates.setValues(geo.upperLeftX, geo.upperLeftY, geo.resolutionX,
                              -std::fabs(geo.resolutionY), 0.0, 0.0);
        found = true;
    }
    // With no position from either source, default coordinates are set and any WKT found is
    // dropped.
    if (!found)
        return setDefaultGeoCoordinates(*this);
    if (wkt)
        coordinates.setWKT(wkt->c_str());
    return setGeoCoordinates(coordinates);
}

const WX3ImageInfo& WX3SingleImageReader::imageInfo() const {
    return m_image->imageInfo();
}

int WX3SingleImageReader::resolutionLevels() const {
    return m_image ? m_image->levelCount() : 0;
}

bool WX3SingleImageReader::isLocked() const {
    return m_image && m_image->imageInfo().locked != 0;
}

bool WX3SingleImageReader::acceptsPassword(KeyProvider& provider) {
    // Without a container nothing can be checked, so any password is accepted.
    if (!m_container)
        return true;
    // The packet the plane source finds at the first decode: the container's database keeps it,
    // so this is the very lock that decode unlocks, and asking it keys nothing.
    WX3Packet* found = nullptr;
    if (m_container->loadPacket(WX3PacketType(WX3PacketSecurity, WX3Any, WX3Any, m_imageKey),
                                found) != Status::Ok)
        return true; // Cannot tell: the first decode answers for what cannot be read.
    const auto* security = dynamic_cast<const WX3SecurityPacket*>(found);
    // Without a security packet or lock, a null lock is passed as the single entry of the span.
    PXLock* const lock = security ? security->lock() : nullptr;
    return !locksRefuseProvider(std::span<PXLock* const>(&lock, 1), provider);
}

int WX3SingleImageReader::createPlaneSource() {
    // Once the tool exists, later calls do nothing and succeed.
    if (m_tool)
        return Status::Ok;
    if (!m_image)
        return Status::WX3BadState;
    int model = 0;
    if (!memoryModelOf(memoryOption(), model))
        return Status::WavixBadMemoryOption;
    // Both objects are built in locals and moved into the members only after every step succeeds,
    // so a failure leaves both members empty and the next call starts over.
    std::unique_ptr<WX3FileSimplePlaneSource> planes;
    std::unique_ptr<WX3FileSimpleDecoderTool> tool;
    if (const int status = statusOfVoid([&] {
            planes = std::make_unique<WX3FileSimplePlaneSource>(*m_image, model);
            tool = std::make_unique<WX3FileSimpleDecoderTool>();
        }))
        return status;
    if (const int status = planes->open())
        return status;
    // The password given to this reader opens this image, whatever other readers were given.
    if (const WX3SecurityPacket* security = planes->security(); security && security->lock())
        security->lock()->bindScope(keyScope());
    if (const int status = tool->attach(*planes))
        return status;
    (void)tool->setStripHeight(stripHeight());
    tool->setProgressDelegate(progressDelegate());
    tool->setInterruptDelegate(interruptDelegate());
    m_planes = std::move(planes);
    m_tool = std::move(tool);
    return Status::Ok;
}

int WX3SingleImageReader::dimensionsAtMagnification(double m, std::uint32_t& width,
                                                    std::uint32_t& height) const {
    if (!m_image)
        return Status::WX3BadState;
    // The negated comparison also sends NaN to OutOfRange, since every comparison with NaN is
    // false.
    if (!(m >= minMagnification() && m <= maxMagnification())) // NaN too
        return Status::OutOfRange;
    return m_image->dimensionsAtLevel(levelOfMagnification(m), width, height);
}

int WX3SingleImageReader::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (const int status = createPlaneSource())
        return status;
    // The strip height is applied again on every decode, so a change made between decodes is used.
    if (const int status = m_tool->setStripHeight(stripHeight()))
        return status;
    return m_tool->decodeBegin(requested, scene);
}

int WX3SingleImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // Without an earlier successful decodeBegin there is no tool, and strips and ending report a
    // bad state.
    return m_tool ? m_tool->decodeStrip(strip, stripScene) : Status::WX3BadState;
}

int WX3SingleImageReader::decodeEnd() {
    return m_tool ? m_tool->decodeEnd() : Status::WX3BadState;
}

const char* WX3SingleImageReader::sourceName() const {
    return m_container ? m_container->streamName() : nullptr;
}

void WX3SingleImageReader::setProgressDelegate(PXIProgressCallback* delegate) {
    // The base keeps the delegate for a tool built later, which createPlaneSource hands it; a tool
    // that already exists is updated here.
    WavixSingleImageReaderBase::setProgressDelegate(delegate);
    if (m_tool)
        m_tool->setProgressDelegate(delegate);
}

void WX3SingleImageReader::setInterruptDelegate(PXIInterruptDelegate* delegate) {
    WavixSingleImageReaderBase::setInterruptDelegate(delegate);
    if (m_tool)
        m_tool->setInterruptDelegate(delegate);
}

} // namespace Parvix
