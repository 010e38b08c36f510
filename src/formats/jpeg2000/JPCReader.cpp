/*
 * Reads one JPEG 2000 codestream of a source as a stage image through the kit. initialize opens
 * the codestream and checks its components and header (open), then sets the size, pixel layout,
 * dynamic range, magnifications and any world file's geo coordinates (setUp). A read runs
 * decodeBegin, which fixes the components, resolution level and region, then decodeStrip once per
 * strip, which pulls rows from a stripe decompressor directly or through the palette, then
 * decodeEnd. Kit calls go through kitStatusOf, so kit exceptions come back as statuses.
 */
#include "formats/jpeg2000/JPCReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/J2KKitCall.h"
#include "formats/jpeg2000/Jpeg2000Channels.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXIDelegates.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Parvix {
namespace {

constexpr int kMaxComponents = 0xFFFF;
// open accepts progression orders 0 up to this value.
constexpr int kLastProgressionOrder = 4;
// The smallest image side worth a level of its own.
constexpr std::int64_t kSmallestSide = 15;

// Ceiling of a / 2^level for either sign: 5 at level 1 gives 3, and -5 gives -2, because dividing
// the negated value truncates toward zero. Level sizes are differences of such ceilings taken at
// the canvas edges.
std::int64_t ceilDivPow2(std::int64_t a, int level) {
    const std::int64_t f = std::int64_t(1) << level;
    return a >= 0 ? (a + f - 1) / f : -((-a) / f);
}

} // namespace

StageRef<JPCReader> JPCReader::create() {
    return StageRef<JPCReader>::adopt(new (std::nothrow) JPCReader);
}

// The stripe decompressor goes first. The stop check, which calls back into this reader, is
// cleared before the codestream is closed. m_codestream stays null when open failed before getting
// one, and then nothing is closed.
JPCReader::~JPCReader() {
    m_stripes.reset();
    if (m_codestream != nullptr) {
        m_codestream->setStopCheck({});
        (void)m_source->closeCodestream(m_index);
    }
}

int JPCReader::initialize(PXIReferenceCountedObject* manager, Jpeg2000ReaderSource& source,
                          int index, bool persistent, float rate,
                          const PXIMetadataDatabase* metadata) {
    m_manager.assign(manager);
    if (const int status = open(source, index, persistent, rate))
        return status;
    return setUp(metadata);
}

int JPCReader::open(Jpeg2000ReaderSource& source, int index, bool persistent, float rate) {
    // m_source and m_codestream are set only after the source has opened the codestream, which the
    // destructor relies on to close it.
    if (const int status = source.openCodestream(index))
        return status;
    m_source = &source;
    m_index = index;
    m_codestream = source.codestream(index);
    m_persistent = persistent;
    return kitStatusOf([&] {
        jp2kit::Codestream& cs = *m_codestream;
        const int components = cs.getNumComponents();
        if (components > kMaxComponents)
            return Status::JP2TooManyComponents;
        // Sorigin's second index selects the coordinate: 1 is x and 0 is y. A value the codestream
        // lacks leaves the origin at 0.
        int x0 = 0, y0 = 0;
        (void)cs.get("Sorigin", 0, 1, x0);
        (void)cs.get("Sorigin", 0, 0, y0);
        m_x0 = x0;
        m_y0 = y0;
        cs.setResilient(true);
        if (persistent)
            cs.setPersistent(true);
        m_precision.clear();
        m_signed.clear();
        // Every component must share the first one's depth and signedness, since setUp builds one
        // sample type from the first. m_precision and m_signed keep one entry per component.
        for (int c = 0; c < components; ++c) {
            if (cs.getBitDepth(c) != cs.getBitDepth(0) || cs.getSigned(c) != cs.getSigned(0))
                return Status::JP2ComponentsDiffer;
            m_precision.push_back(cs.getBitDepth(c));
            m_signed.push_back(cs.getSigned(c));
        }
        // A header that contradicts its codestream leaves no way to tell which one describes
        // the image, and a channel mapped to a component that is not there has no samples.
        if (!headerAgreesWithCodestream())
            return Status::JP2NotJpeg2000;
        if (const int status = m_palette.describe(m_source->jpxSource(), m_index, cs))
            return status;
        int order = 0;
        (void)cs.get("Clayers", 0, 0, m_layers);
        (void)cs.get("Corder", 0, 0, order);
        if (order < 0 || order > kLastProgressionOrder)
            return Status::JP2ProgressionOrder;
        // A positive rate caps the bytes read at widest × tallest × rate / 8 over the components:
        // 1000 × 800 at rate 2 allows 200000 bytes.
        if (rate > 0.0f) {
            std::int64_t widest = 0, tallest = 0;
            for (int c = 0; c < components; ++c) {
                int h = 0, w = 0;
                (void)cs.get("Sdims", c, 0, h);
                (void)cs.get("Sdims", c, 1, w);
                widest = std::max<std::int64_t>(widest, w);
                tallest = std::max<std::int64_t>(tallest, h);
            }
            cs.setMaxBytes(std::int64_t(double(widest) * double(tallest) * double(rate) / 8.0));
        }
        return Status::Ok;
    });
}

bool JPCReader::headerAgreesWithCodestream() const {
    const jp2kit::JpxSource* jpx = m_source->jpxSource();
    // The header box describes the first codestream; a JPX file's others carry their own.
    if (jpx == nullptr || m_index != 0)
        return true;
    const jp2kit::Codestream& cs = *m_codestream;
    const int components = cs.getNumComponents();
    // A channel mapping that names a component outside 0 to components-1 is a disagreement.
    for (const jp2kit::ChannelMapping& mapping : jpx->componentMappings())
        if (mapping.component < 0 || mapping.component >= components)
            return false;
    const std::optional<jp2kit::ImageHeader>& header = jpx->imageHeader();
    if (!header)
        return true;
    int x0 = 0, y0 = 0, height = 0, width = 0;
    // An origin or size the codestream does not give also counts as a disagreement.
    if (!cs.get("Sorigin", 0, 0, y0) || !cs.get("Sorigin", 0, 1, x0) ||
        !cs.get("Ssize", 0, 0, height) || !cs.get("Ssize", 0, 1, width))
        return false;
    // The header's size is the codestream's size less its origin, taken unsigned: Ssize 1024 with
    // Sorigin 24 must match a header height of 1000.
    if (std::int64_t(header->height) != std::int64_t(std::uint32_t(height)) - std::uint32_t(y0) ||
        std::int64_t(header->width) != std::int64_t(std::uint32_t(width)) - std::uint32_t(x0) ||
        header->components != components)
        return false;
    constexpr int kDepthsDiffer = 255;
    if (header->bitsPerComponent == kDepthsDiffer)
        return true;
    // The low seven bits hold the depth less one and the top bit marks signed samples: 0x87 means
    // 8-bit signed, which every component must then have.
    const int depth = (header->bitsPerComponent & 0x7F) + 1;
    const bool isSigned = (header->bitsPerComponent & 0x80) != 0;
    for (int c = 0; c < components; ++c)
        if (cs.getBitDepth(c) != depth || cs.getSigned(c) != isSigned)
            return false;
    return true;
}

int JPCReader::colourScheme(PXColorScheme& scheme) const {
    const int components = m_codestream->getNumComponents();
    const jp2kit::JpxSource* jpx = m_source->jpxSource();
    const jp2kit::LayerDescription* layer = jpx != nullptr ? jpx->accessLayer(0) : nullptr;
    // Without a layer's channel description the scheme follows the component count: 1 is gray, 3
    // is RGB, and any other count is multispectral.
    if (layer == nullptr || !layer->hasChannels) {
        scheme = components == 1   ? PXColorSchemeGray
                 : components == 3 ? PXColorSchemeRGB
                                   : PXColorSchemeMultispectral;
        return Status::Ok;
    }
    const jp2kit::LayerChannels& channels = layer->channels;
    PXColorScheme alpha = 0;
    // Components beyond the colours count as opacity only when every colour has such a channel.
    // Premultiplied opacity is checked second, so it wins when both apply. Otherwise the extra
    // components make the image multispectral.
    if (components != channels.numColours) {
        if (everyColourMapped(channels.opacity, m_index))
            alpha = PXColorSchemeAlpha;
        if (everyColourMapped(channels.premultipliedOpacity, m_index))
            alpha = PXColorSchemePremultipliedAlpha;
        if (alpha == 0) {
            scheme = PXColorSchemeMultispectral;
            return Status::Ok;
        }
    }
    scheme = alpha | modelOfSpace(layer->colourSpace);
    return Status::Ok;
}

int JPCReader::setUp(const PXIMetadataDatabase* metadata) {
    return kitStatusOf([&] {
        if (const int status = initFromImage(nullptr))
            return status;
        // The caller's metadata is merged only into metadata the image itself produced.
        if (metadata != nullptr && m_metadata) {
            if (const int status = m_metadata->merge(*metadata))
                return status;
        }
        jp2kit::Codestream& cs = *m_codestream;
        const jp2kit::Dims first = cs.getDims(0);
        // All components must have the first one's dimensions, which become the image size.
        for (int c = 1; c < cs.getNumComponents(); ++c)
            if (!(cs.getDims(c) == first))
                return Status::JP2ComponentsDiffer;
        setDimensions(std::uint32_t(first.width), std::uint32_t(first.height));

        PXIPixel layout;
        // A palette supplies its own scheme, band count, sample type and depths; without one, each
        // component is a band.
        if (m_palette.active()) {
            layout =
                PXIPixel(m_palette.colorScheme(), m_palette.bandCount(), m_palette.sampleType());
            for (std::uint16_t b = 0; b < layout.numBands(); ++b)
                layout.sample(b).setBits(std::uint8_t(m_palette.depth(b)));
        } else {
            PXColorScheme scheme = PXColorSchemeNone;
            if (const int status = colourScheme(scheme))
                return status;
            const int depth = m_precision.front();
            const bool isSigned = m_signed.front();
            PXSampleType type = PXSampleTypeNone;
            // The type is the smallest that holds the first component's depth: 12 unsigned bits
            // give UInt16 with 12 bits per band. Depths over 16 are refused.
            if (depth <= 8)
                type = isSigned ? PXSampleTypeSInt8 : PXSampleTypeUInt8;
            else if (depth <= 16)
                type = isSigned ? PXSampleTypeSInt16 : PXSampleTypeUInt16;
            else
                return Status::JP2TooManyBits;
            layout = PXIPixel(scheme, std::uint16_t(cs.getNumComponents()), type);
            for (std::uint16_t b = 0; b < layout.numBands(); ++b)
                layout.sample(b).setBits(std::uint8_t(m_precision[b]));
        }
        if (const int status = setPixelProps(layout))
            return status;
        const PXIMetadataDatabase empty;
        const PXIMetadataDatabase& tags = metadata != nullptr ? *metadata : empty;
        if (const int status = initFromMetadata(tags, layout, false, true))
            return status;
        // Samples of fewer bits than their type show over their own depth, unless the metadata
        // claims a range within it.
        PXIPixel minimum(layout), maximum(layout);
        const bool claimed = PXIMetadataView(tags).dynamicRange(minimum, maximum) == Status::Ok;
        if (depthOrClaimedRange(layout, claimed, minimum, maximum))
            if (const int status = setDynamicRange(minimum, maximum))
                return status;
        setMagnifications();
        // The world file is read last and starts from the geo coordinates set so far, so the
        // values it reads replace them.
        return readWorldFile();
    });
}

void JPCReader::setMagnifications() {
    // Starting from the fewest decomposition levels any component has, steps back to the deepest
    // level whose width and height both exceed kSmallestSide. A 100-pixel-wide image at origin 0
    // is 13 wide at level 3, too narrow, and 25 wide at level 2. Level 0 leaves a range of 1 only.
    int n = m_codestream->getMinDwtLevels();
    for (; n > 0; --n) {
        const std::int64_t w = ceilDivPow2(std::int64_t(m_x0) + m_width, n) - ceilDivPow2(m_x0, n);
        const std::int64_t h = ceilDivPow2(std::int64_t(m_y0) + m_height, n) - ceilDivPow2(m_y0, n);
        if (w > kSmallestSide && h > kSmallestSide)
            break;
    }
    setMagnificationRange(n > 0 ? magnificationOfLevel(n) : 1.0, 1.0);
}

int JPCReader::readWorldFile() {
    PXIOStreamInf* world = m_source->worldFileReader();
    if (world == nullptr)
        return Status::Ok;
    // Statuses from the side file pass through leaveOutSideFile. The geo coordinates are set only
    // when both the read and leftOutSideFile are Ok. The file is closed only if it was opened.
    if (const int status = world->open())
        return leaveOutSideFile(status);
    PXIGeoCoordinates geo = m_geoCoordinates ? *m_geoCoordinates : PXIGeoCoordinates();
    int status = leaveOutSideFile(geo.readWorldFile(*world));
    if (status == Status::Ok && leftOutSideFile() == Status::Ok)
        status = setGeoCoordinates(geo);
    (void)world->close();
    return status;
}

int JPCReader::dimensionsAtMagnification(double m, std::uint32_t& width,
                                         std::uint32_t& height) const {
    if (m < minMagnification() || m > maxMagnification())
        return Status::OutOfRange;
    const int level = levelOfMagnification(m);
    // Only levels 0 to 31 are answered.
    if (level < 0 || level > 31)
        return Status::OutOfRange;
    // Sizes are measured on the canvas, origin included: origin 3 and width 10 at level 1 give
    // ceil(13/2) - ceil(3/2) = 7 - 2 = 5 columns.
    width =
        std::uint32_t(ceilDivPow2(std::int64_t(m_x0) + m_width, level) - ceilDivPow2(m_x0, level));
    height =
        std::uint32_t(ceilDivPow2(std::int64_t(m_y0) + m_height, level) - ceilDivPow2(m_y0, level));
    return Status::Ok;
}

PXModificationFlags JPCReader::modifications(const PXISceneRect& scene) const {
    // Readable modification words from the metadata replace the unknown flag. A magnification
    // other than 1 within the range adds the scaled flag.
    PXModificationFlags flags = PXModUnknown;
    if (m_metadata) {
        PXModificationFlags words = 0;
        if (PXIMetadataView(*m_metadata).modifications(words) == Status::Ok)
            flags = words;
    }
    const double m = scene.magnification();
    if (m != 1.0 && m >= minMagnification() && m <= maxMagnification())
        flags |= PXModScaled;
    return flags;
}

int JPCReader::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // A codestream that is not persistent can be decoded only once. The count grows even when the
    // decode below fails.
    if (m_decodes > 0 && !m_codestream->isPersistent())
        return Status::JP2SecondDecode;
    ++m_decodes;
    return kitStatusOf([&] {
        const int level = levelOfMagnification(scene.magnification());
        std::vector<int> components;
        for (std::uint16_t b = 0; b < requested.numBands(); ++b)
            components.push_back(int(requested.sample(b).bandIndex()));
        m_positions.clear();
        // With a palette, band indices become the components to decode, and m_positions maps each
        // band to its place among those components.
        if (m_palette.active()) {
            const std::vector<int> bands = components;
            m_palette.componentsOf(bands, components, m_positions);
        }
        m_decodedComponents = components;
        if (const int status = m_source->prepareCodestream(m_index))
            return status;
        jp2kit::Codestream& cs = *m_codestream;
        // A decode waiting for memory stops when the read is to stop (its cache shuts down).
        cs.setStopCheck([this] {
            PXIInterruptDelegate* interrupt = interruptDelegate();
            return interrupt != nullptr ? interrupt->interruptStatus() : 0;
        });
        // The first restriction has no region, so the extent read below reflects the chosen
        // components, level and layers.
        cs.applyInputRestrictions(components, level, m_layers, {});

        // The origin, scaled to the level, moves the scene from image coordinates onto the
        // codestream's canvas.
        const std::int64_t ox = scaleByPow2RoundAway(m_x0, level);
        const std::int64_t oy = scaleByPow2RoundAway(m_y0, level);
        std::uint32_t width = 0, height = 0;
        // This call also refuses a magnification outside the reader's range with
        // Status::OutOfRange.
        if (const int status = dimensionsAtMagnification(scene.magnification(), width, height))
            return status;
        const jp2kit::Dims extent = cs.getDims(0);
        const std::int64_t left = scene.leftColumn() + ox;
        const std::int64_t top = scene.topRow() + oy;
        // The scene is clipped to the extent; when nothing overlaps there is nothing to decode.
        const std::int64_t x0 = std::max(left, extent.x);
        const std::int64_t y0 = std::max(top, extent.y);
        const std::int64_t x1 = std::min(left + scene.numColumns(), extent.x + extent.width);
        const std::int64_t y1 = std::min(top + scene.numRows(), extent.y + extent.height);
        if (x0 >= x1 || y0 >= y1)
            return Status::JP2SceneOutside;
        const jp2kit::Dims region{x0, y0, x1 - x0, y1 - y0};
        cs.applyInputRestrictions(components, level, m_layers, cs.mapRegion(0, region));
        m_stripes = std::make_unique<jp2kit::StripeDecompressor>();
        m_stripes->start(cs);
        // The columns the strip skips where the scene starts left of the image: with origin 0 and
        // an extent from 0, a scene from column -4 begins writing 4 columns in.
        m_columnOffset = x0 - left;
        m_sceneHeight = scene.numRows();
        m_rowsDone = 0;
        return Status::Ok;
    });
}

int JPCReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // Without the decompressor from decodeBegin, or after decodeEnd, there is nothing to pull.
    if (!m_stripes)
        return Status::JP2KitError;
    // The source's control is resumed for the strip and suspended after it. A kit failure is
    // answered ahead of the suspend status.
    Jpeg2000ControlScope scope(m_source->control());
    if (const int status = scope.resume())
        return status;
    const int status = kitStatusOf([&] {
        const PXIPixel& layout = strip.pixelProps();
        const std::uint16_t bands = strip.bandCount();
        const int rows = int(stripScene.numRows());
        std::vector<int> heights(bands, rows);
        std::vector<int> gaps(bands, int(strip.rowStride()));
        const PXSampleType type = layout.sampleType();
        const std::size_t bytes = sampleTypeBytes(type);
        if (m_palette.active()) {
            if (const int status = decodeThroughPalette(strip, rows))
                return status;
        } else if (type == PXSampleTypeUInt8 || type == PXSampleTypeSInt8) {
            std::vector<std::uint8_t*> buffers;
            for (std::uint16_t b = 0; b < bands; ++b)
                buffers.push_back(strip.bandData(b) + m_columnOffset * std::int64_t(bytes));
            m_stripes->pullStripe(buffers.data(), heights.data(), gaps.data());
            if (type == PXSampleTypeSInt8) {
                // The 8-bit form holds signed samples offset by half their range.
                for (std::uint16_t b = 0; b < bands; ++b) {
                    const int precision = m_precision[layout.sample(b).bandIndex()];
                    // At precision 8 the offset is 128, so a decoded 0 becomes -128 and 255
                    // becomes 127.
                    const int offset = 1 << (precision - 1);
                    const std::int64_t width = m_stripes->region().width;
                    for (int r = 0; r < rows; ++r) {
                        std::uint8_t* row = buffers[b] + std::int64_t(r) * strip.rowStride();
                        for (std::int64_t x = 0; x < width; ++x)
                            row[x] = std::uint8_t(std::int8_t(row[x] - offset));
                    }
                }
            }
        } else if (type == PXSampleTypeUInt16 || type == PXSampleTypeSInt16) {
            std::vector<std::int16_t*> buffers;
            const auto isSigned = std::make_unique<bool[]>(bands);
            for (std::uint16_t b = 0; b < bands; ++b) {
                buffers.push_back(reinterpret_cast<std::int16_t*>(strip.bandData(b)) +
                                  m_columnOffset);
                isSigned[b] = type == PXSampleTypeSInt16;
            }
            m_stripes->pullStripe(buffers.data(), heights.data(), gaps.data(), isSigned.get());
        }
        // Before each strip, m_rowsDone holds the rows already pulled, which decodeThroughPalette
        // uses to know how much of the region remains.
        m_rowsDone += rows;
        return Status::Ok;
    });
    const int suspended = scope.suspend();
    return status != Status::Ok ? status : suspended;
}

int JPCReader::decodeThroughPalette(PXIBandBuffer& strip, int rows) {
    const std::int64_t width = m_stripes->region().width;
    const std::size_t count = m_decodedComponents.size();
    // Each component once, however many bands look it up.
    std::vector<std::vector<std::int16_t>> samples(count);
    std::vector<std::int16_t*> buffers;
    const auto isSigned = std::make_unique<bool[]>(count);
    for (std::size_t c = 0; c < count; ++c) {
        // Each component is pulled into its own buffer of width × rows samples, with rows width
        // samples apart and in that component's signedness.
        samples[c].resize(std::size_t(width) * std::size_t(rows));
        buffers.push_back(samples[c].data());
        isSigned[c] = m_palette.componentSigned(m_decodedComponents[c]);
    }
    std::vector<int> heights(count, rows);
    std::vector<int> gaps(count, int(width));
    m_stripes->pullStripe(buffers.data(), heights.data(), gaps.data(), isSigned.get());
    // Rows below the region are left as they are, as a direct decode leaves them.
    const auto delivered =
        int(std::clamp<std::int64_t>(m_stripes->region().height - m_rowsDone, 0, rows));
    // Only the rows the region still has are filled: a region height of 100, 96 rows done and a
    // strip of 8 rows fills 4. Each band reads its component's samples through m_positions, and
    // the palette writes each row starting at the column offset.
    for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
        const std::vector<std::int16_t>& from = samples[std::size_t(m_positions[b])];
        for (int r = 0; r < delivered; ++r)
            m_palette.fill(strip.sourceBandIndex(b), from.data() + std::int64_t(r) * width, width,
                           strip.rowData(b, std::uint32_t(r)) +
                               m_columnOffset * std::int64_t(strip.sampleBytes(b)));
    }
    return Status::Ok;
}

int JPCReader::decodeEnd() {
    return kitStatusOf([&] {
        // The decompressor is released whether or not one was running.
        if (m_stripes)
            m_stripes->finish();
        m_stripes.reset();
        return Status::Ok;
    });
}

const char* JPCReader::sourceName() const {
    // Null until open has set the source.
    return m_source != nullptr ? m_source->sourceName() : nullptr;
}

} // namespace Parvix
