/*
 * Adapts a plane-store image source to the image reader interface. attachPlaneSource sets the
 * reader's size, pixel layout, geo coordinates, sample range and magnification range from the
 * image header, and observeSamples may then widen that range by decoding the centre of the
 * coarsest level. decodeBegin turns a scene into a rectangle at one resolution level, builds a
 * fresh DecodeBase over the client and a PipelinedWaveletDecoder over that base. decodeStrip then
 * asks the decoder for each strip's rows, and decodeEnd releases it. The calls must come in that
 * order, and they share the scene offsets, the decoded rectangle, the band targets, m_integers,
 * m_unclamped and a sticky failure status.
 */
#include "wavix/decode/WX3DecoderTool.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleSpan.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "wavix/decode/DecodeBase.h"
#include "wavix/wx3/WX3Codes.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3LevelRects.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace Parvix {

namespace {

// Strips are 16 rows high; decodeBegin passes stripHeight() to the decoder's setUp.
constexpr int kStripHeight = 16;
// The finest magnification offered: 2^127, so that a level always fits a signed byte.
constexpr int kMostMagnifiedLevel = -127;

} // namespace

WX3DecoderTool::WX3DecoderTool() : PXIImageReader(true) {}

// The decoder reads from m_base, and m_base holds a reference to the client, so they are let go in
// that order.
WX3DecoderTool::~WX3DecoderTool() {
    releaseDecoder();
    m_base.reset();
    m_client.reset();
}

int WX3DecoderTool::attachPlaneSource(WX3ImageSource& source,
                                      std::unique_ptr<WX3PlaneStoreClient> client) {
    // The decoder and base refer to the old client and image, so both go before the client is
    // replaced.
    releaseDecoder();
    m_base.reset();
    m_source = &source;
    m_client = std::move(client);
    const WX3ImageInfo& info = source.imageInfo();
    // Such an image is refused before any property is set, and m_levels keeps its old value.
    if (info.p3 != 0 || info.p5 != 0)
        return Status::WX3NotFound;
    if (const int status = initFromImage(nullptr))
        return status;
    if (const int status = initProperties())
        return status;
    m_levels = info.levelCount;
    return Status::Ok;
}

int WX3DecoderTool::initProperties() {
    if (!m_source)
        return Status::WX3BadState;
    const WX3ImageInfo& info = m_source->imageInfo();
    const WX3GeoInfo& geo = m_source->geoInfo();
    // Each setter's status ends the lambda, so after a failure the later properties stay unset.
    return statusOf([&] {
        setDimensions(m_source->width(), m_source->height());
        const PXColorScheme scheme = colorSchemeFromWxCode(info.colorCode);
        if (scheme == PXColorSchemeNone)
            return Status::UnknownColorScheme;
        const PXSampleType type = sampleTypeFromWxCode(info.sampleCode);
        if (type == PXSampleTypeNone)
            return Status::UnsupportedSampleSize;
        const PXIPixel layout(scheme, info.bandCount, type);
        if (const int status = setPixelProps(layout))
            return status;
        if (const int status = setNoDataPixel(geo.noData.get()))
            return status;
        if (const int status = setBackgroundPixel(geo.background.get()))
            return status;
        if (geo.hasGeo) {
            PXIGeoCoordinates coordinates;
            // The y resolution is made negative whatever sign the header stores, so rows run
            // downwards.
            coordinates.setValues(geo.upperLeftX, geo.upperLeftY, geo.resolutionX,
                                  -std::fabs(geo.resolutionY), 0.0, 0.0);
            if (const int status = setGeoCoordinates(coordinates))
                return status;
        } else if (const int status = setDefaultGeoCoordinates(*this)) {
            return status;
        }
        // setSampleRange reads m_integers, so it must be set first.
        m_integers = info.headerIntegers();
        if (const int status = setSampleRange())
            return status;
        // The coarsest level gives the least magnification: with 5 levels that is 2^-5 = 1/32.
        setMagnificationRange(std::ldexp(1.0, -m_source->levelCount()),
                              std::ldexp(1.0, -kMostMagnifiedLevel));
        return setStripHeight(kStripHeight);
    });
}

int WX3DecoderTool::setSampleRange() {
    return statusOf([&] {
        double lo = 0;
        double hi = 0;
        // The header derives lo and hi from m_integers, so a float image's range follows the
        // stored integer span.
        m_source->imageInfo().sampleRange(m_integers, lo, hi);
        PXIPixel minimum(*pixelProps());
        PXIPixel maximum(*pixelProps());
        minimum.setAllValues(lo);
        maximum.setAllValues(hi);
        return setDynamicRange(minimum, maximum);
    });
}

bool WX3DecoderTool::observedScene(PXISceneRect& scene) const {
    if (!m_source)
        return false;
    const double m = minMagnification();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (dimensionsAtMagnification(m, width, height) != Status::Ok || width == 0 || height == 0)
        return false;
    // A centred window of at most 512 a side: a 2000 x 300 level gives 512 x 300 at (744, 0).
    const std::uint32_t w = std::min(width, kObservedSide);
    const std::uint32_t h = std::min(height, kObservedSide);
    scene = PXISceneRect((width - w) / 2, (height - h) / 2, w, h, m);
    return true;
}

void WX3DecoderTool::observeSamples() {
    PXISceneRect scene;
    // Samples are decoded only when the header says its range may hold none of them.
    if (!pixelProps() || !m_source->imageInfo().rangeNeedsSamples() || !observedScene(scene))
        return;
    const WX3ImageInfo& info = m_source->imageInfo();
    const PXSampleType type = pixelProps()->sampleType();
    // The header's range of stored integers, as the decoder clamps to it.
    std::optional<WX3IntegerSpan> claim = info.headerIntegers();
    // For integer types the claim is the header's range narrowed to the type; if it cannot be
    // narrowed, nothing is observed.
    if (type != PXSampleTypeFloat32) {
        double low = info.dynamicRangeMin;
        double high = info.dynamicRangeMax;
        if (!narrowClaimedRange(type, low, high))
            return;
        claim = WX3IntegerSpan{std::int32_t(low), std::int32_t(high)};
    }
    // The stored integers themselves: neither mapped by a float band's pair nor clamped.
    const std::optional<WX3IntegerSpan> integers = std::exchange(m_integers, std::nullopt);
    const bool unclamped = std::exchange(m_unclamped, true);
    std::vector<PXSampleSpan> spans;
    const int decoded = statusOf([&] {
        // Every band, so that one range serves them all as the header's does.
        PXIBandBuffer buffer(*pixelProps(), std::uint32_t(scene.numColumns()),
                             std::uint32_t(scene.numRows()));
        if (const int status = this->read(scene, buffer))
            return status;
        spans = bandSpans(*pixelProps(), noDataPixel());
        for (std::uint16_t band = 0; band < buffer.bandCount(); ++band)
            for (std::uint32_t y = 0; y < buffer.height(); ++y)
                withSampleType(type, [&](auto* p) {
                    using T = std::remove_pointer_t<decltype(p)>;
                    const std::uint8_t* row = buffer.rowData(band, y);
                    for (std::uint32_t x = 0; x < buffer.width(); ++x) {
                        T v{};
                        // memcpy reads each sample without assuming the row bytes are aligned for
                        // T.
                        std::memcpy(&v, row + std::size_t(x) * sizeof v, sizeof v);
                        spans[band].take(double(v));
                    }
                });
        return Status::Ok;
    });
    m_integers = integers;
    m_unclamped = unclamped;
    if (decoded != Status::Ok)
        return;
    const PXSampleSpan shown = shownSpan(*pixelProps(), spans);
    // Nothing changes when no sample was found or when the claimed range already holds the shown
    // span.
    if (!shown.found() || (claim && claimHoldsSpan(claim->low, claim->high, shown)))
        return;
    if (type == PXSampleTypeFloat32) {
        // The integers decoded as floats, exact below 2^24 and within the stored 32 bits beyond.
        double low = 0;
        double high = 0;
        if (!ownSampleRange(PXSampleTypeSInt32, shown, low, high))
            return;
        const auto integer = [](double v) {
            return std::int32_t(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                           double(std::numeric_limits<std::int32_t>::max())));
        };
        // The observed bounds are widened to whole integers within int32: 3.2 and 97.8 give {3,
        // 98}.
        m_integers = WX3IntegerSpan{integer(std::floor(low)), integer(std::ceil(high))};
        // If the new range cannot be set, the header's span is put back.
        if (setSampleRange() != Status::Ok)
            m_integers = integers;
        return;
    }
    double low = 0;
    double high = 0;
    if (!ownSampleRange(type, shown, low, high))
        return;
    (void)statusOf([&] {
        PXIPixel minimum(*pixelProps());
        PXIPixel maximum(*pixelProps());
        minimum.setAllValues(low);
        maximum.setAllValues(high);
        if (const int status = setDynamicRange(minimum, maximum))
            return status;
        // Clamping stays off, so decodeBegin passes the int32 limits rather than the header's
        // range.
        m_unclamped = true;
        return Status::Ok;
    });
}

int WX3DecoderTool::dimensionsAtMagnification(double m, std::uint32_t& width,
                                              std::uint32_t& height) const {
    // The negated test also refuses a NaN magnification.
    if (!m_source || !(m >= minMagnification() && m <= maxMagnification()))
        return Status::OutOfRange;
    return m_source->dimensionsAtLevel(levelOfMagnification(m), width, height);
}

const char* WX3DecoderTool::sourceName() const {
    return m_source ? m_source->streamName() : nullptr;
}

void WX3DecoderTool::releaseDecoder() {
    if (m_decoder)
        (void)m_decoder->release();
    m_decoder.reset();
}

int WX3DecoderTool::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (!m_source || !m_client)
        return Status::WX3BadState;
    // A failure from an earlier scene must not stop this one's strips.
    m_failure = Status::Ok;
    // A changed store makes the cached and shared subblocks stale.
    if (m_client->hasChanged() && m_base)
        m_base->clearCaches();
    const WX3ImageInfo& info = m_source->imageInfo();
    const int level = levelOfMagnification(scene.magnification());
    const int shift = info.levelShift();
    // The header's level shift is added to the scene's level, so with shift 1 a scene at level 2
    // reads stored level 3; it must not pass the image's level count.
    const int effective = level + shift;
    if (effective > m_levels || level < kMostMagnifiedLevel)
        return Status::WX3NotFound;

    const std::int32_t stored[2] = {std::int32_t(info.width), std::int32_t(info.height)};
    std::int32_t size[2] = {};
    // The whole stored image at the effective level is the bound that the decoded rectangle must
    // fit.
    if (const int status = scaleSizeToLevel(stored, effective, size))
        return status;
    // A sound file may hold such a level; told apart from a rectangle the image does not hold.
    if (size[0] <= 2 || size[1] <= 2)
        return Status::WX3LevelTooSmall;
    // The valid region lies at the stored level the shift names (the cropped image's level 0):
    // only `level` more halvings bring it to the scene's level.
    std::int32_t shifted[2] = {};
    if (const int status = scaleSizeToLevel(stored, shift, shifted))
        return status;
    IntRect valid{};
    // The crop rectangle, taken at the shifted level, is halved `level` more times and must lie
    // within that level's bounds.
    if (scaleRectIfInside(info.cropRect(), std::int8_t(level),
                          IntRect{0, 0, shifted[0] - 1, shifted[1] - 1}, valid) != Status::Ok)
        return Status::WX3NotFound;
    const IntRect sceneRect = scene.toRect();
    // Scene offsets are taken into level coordinates in 64 bits, so the sum cannot overflow before
    // the int32 check below.
    m_sceneX = std::int64_t(sceneRect.x0) + valid.x0;
    m_sceneY = std::int64_t(sceneRect.y0) + valid.y0;
    m_sceneTopRow = sceneRect.y0;
    if (m_sceneX > std::numeric_limits<std::int32_t>::max() ||
        m_sceneY > std::numeric_limits<std::int32_t>::max())
        return Status::WX3NotFound;
    // The far corner is clamped to int32 before being intersected with the valid region.
    IntRect decoded{std::int32_t(m_sceneX), std::int32_t(m_sceneY),
                    std::int32_t(std::min<std::int64_t>(std::int64_t(sceneRect.x1) + valid.x0,
                                                        std::numeric_limits<std::int32_t>::max())),
                    std::int32_t(std::min<std::int64_t>(std::int64_t(sceneRect.y1) + valid.y0,
                                                        std::numeric_limits<std::int32_t>::max()))};
    decoded.intersect(valid);
    if (decoded.isEmpty() || decoded.x1 >= size[0] || decoded.y1 >= size[1])
        return Status::WX3NotFound;
    m_decoded = decoded;

    PXBitSet& selection = m_client->bandSelection();
    selection.clearAll();
    for (std::uint16_t i = 0; i < requested.numBands(); ++i)
        selection.set(requested.sample(i).bandIndex());
    // A band requested twice sets one bit: bands {0, 2, 2} give two set bits for three requests.
    if (selection.setCount() < requested.numBands())
        return Status::WX3ComponentRepeated;

    // The decoder refers to the base, so it goes first.
    releaseDecoder();
    m_base.reset();
    PipelinedWaveletDecoder::Scene pipeScene;
    if (const int status = statusOfVoid(
            [&] {
                m_base = std::make_unique<DecodeBase>(info, *m_client, interruptDelegate());
                m_targets.clear();
                // Outputs follow increasing band order, and m_targets records each one's place in
                // the request: bands {2, 0} give targets {1, 0}.
                for (std::uint16_t band = 0; band < selection.count(); ++band) {
                    if (!selection.isSet(band))
                        continue;
                    for (std::uint16_t i = 0; i < requested.numBands(); ++i) {
                        if (requested.sample(i).bandIndex() != band)
                            continue;
                        // Each band maps its integers with its own pair, wherever the request
                        // puts it.
                        WaveletOutput output{requested.sample(i).sampleType()};
                        // The float mapping uses the current m_integers, so during observeSamples
                        // it sees no span.
                        info.floatMapping(band, m_integers, output.scale, output.offset);
                        pipeScene.outputs.push_back(output);
                        m_targets.push_back(i);
                    }
                }
            },
            Status::WX3NoMemory))
        return status;
    pipeScene.rect = decoded;
    // Synthesis runs only over the levels below the effective one, and the effective levels are
    // skipped.
    pipeScene.steps = m_levels - effective;
    pipeScene.skipped = effective;
    pipeScene.width = size[0];
    pipeScene.height = size[1];
    if (const int status = PipelinedWaveletDecoder::create(pipeScene, *m_base, m_decoder))
        return status;
    // Samples are clamped to the header's range unless observeSamples found it holds none of them.
    if (const int status = m_decoder->setUp(
            stripHeight(),
            m_unclamped ? std::numeric_limits<std::int32_t>::min() : info.dynamicRangeMin,
            m_unclamped ? std::numeric_limits<std::int32_t>::max() : info.dynamicRangeMax)) {
        releaseDecoder();
        return status;
    }
    return Status::Ok;
}

int WX3DecoderTool::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (m_failure != Status::Ok)
        return m_failure;
    if (!m_decoder)
        return Status::WX3NotFound;
    // The strip's first row in level coordinates: m_sceneY 100, scene top row 40 and strip top row
    // 56 give 116.
    const std::int64_t top = m_sceneY + (std::int64_t(stripScene.topRow()) - m_sceneTopRow);
    const std::int64_t bottom = top + std::int64_t(strip.height()) - 1;
    const std::int64_t y0 = std::max<std::int64_t>(top, m_decoded.y0);
    const std::int64_t y1 = std::min<std::int64_t>(bottom, m_decoded.y1);
    // A strip lying wholly outside the decoded rows is left untouched and counts as success.
    if (y1 < y0)
        return Status::Ok;
    // The decoded columns must fit the strip's width, and each target needs a band in it.
    if (m_decoded.x1 - m_sceneX >= std::int64_t(strip.width()) ||
        m_targets.size() > strip.bandCount())
        return Status::WX3NotFound;
    const IntRect rows{m_decoded.x0, std::int32_t(y0), m_decoded.x1, std::int32_t(y1)};
    std::vector<std::byte*> components;
    std::ptrdiff_t bytes = 0;
    if (const int status = statusOfVoid(
            [&] {
                for (const std::uint16_t target : m_targets) {
                    // One stride serves every component: the image's bands share one type.
                    if (bytes != 0 && bytes != std::ptrdiff_t(strip.sampleBytes(target)))
                        throw PXUtilException(Status::WX3NotFound);
                    bytes = strip.sampleBytes(target);
                    // The sample offset counts the rows skipped above the decoded part plus the
                    // columns from the scene's left edge to the decoded part; it is then scaled to
                    // bytes.
                    const std::size_t at = std::size_t(y0 - top) * strip.rowStride() +
                                           std::size_t(m_decoded.x0 - m_sceneX);
                    components.push_back(reinterpret_cast<std::byte*>(strip.bandData(target)) +
                                         at * std::size_t(bytes));
                }
            },
            Status::WX3NoMemory))
        return status;
    // The row stride is given in bytes, from the shared sample size.
    const WaveletStrip buffer{components.data(), std::ptrdiff_t(strip.rowStride()) * bytes, bytes};
    if (const int status = m_decoder->produceRows(rows, buffer)) {
        // The failure sticks: every later strip returns it until the next decodeBegin.
        m_failure = status;
        releaseDecoder();
        return status;
    }
    return Status::Ok;
}

int WX3DecoderTool::decodeEnd() {
    // The base is kept but its caches and shared subblocks are let go; the decoder's release
    // status is returned.
    const int status = m_decoder ? m_decoder->release() : Status::Ok;
    m_decoder.reset();
    if (m_base)
        m_base->clearCaches();
    return status;
}

} // namespace Parvix
