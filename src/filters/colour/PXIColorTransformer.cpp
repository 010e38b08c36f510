/*
 * A pipeline stage that passes its upstream's pixels on in another colour model, or unchanged when
 * the target matches. initialize chooses between pass-through and converting, and sets the stage's
 * pixel props, range, background and no-data value. decodeBegin turns the caller's band request
 * into a target request and an upstream request, both kept in members; each decodeStrip maps the
 * strip's planes onto the target request, reads upstream into them and converts; decodeEnd drops
 * the requests. decodeBegin must come before decodeStrip.
 */
#include "filters/colour/PXIColorTransformer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/colour/PXColorConverters.h"
#include "image/stage/PXModificationFlags.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace Parvix {
namespace {

int modelBands(const PXIPixel& pixel) {
    // As in PXColorConverters, the model band count sits in bits 8 to 15 of the base scheme.
    return int((pixel.baseColorScheme() >> 8) & 0xFF);
}

bool hasConverter(PXColorScheme from, PXColorScheme to) {
    // The same nine pairs as stepFor in PXColorConverters; supportsConversion refuses any pair
    // missing here, even if a step for it exists.
    static constexpr PXColorScheme kPairs[][2] = {
        {PXColorSchemeGray, PXColorSchemeRGB},  {PXColorSchemeYIQ, PXColorSchemeRGB},
        {PXColorSchemeRGB, PXColorSchemeGray},  {PXColorSchemeRGB, PXColorSchemeYIQ},
        {PXColorSchemeRGB, PXColorSchemeCMYK},  {PXColorSchemeCMYK, PXColorSchemeRGB},
        {PXColorSchemeCMYK, PXColorSchemeRGBK}, {PXColorSchemeCMYK, PXColorSchemeYIQK},
        {PXColorSchemeYIQK, PXColorSchemeCMYK},
    };
    return std::any_of(std::begin(kPairs), std::end(kPairs),
                       [&](const auto& pair) { return pair[0] == from && pair[1] == to; });
}

std::vector<std::uint16_t> bandIndexesOf(const PXIPixel& pixel) {
    // The band each requested sample stands for, in request order.
    std::vector<std::uint16_t> indexes(pixel.numBands());
    for (std::uint16_t i = 0; i < pixel.numBands(); ++i)
        indexes[i] = pixel.sample(i).bandIndex();
    return indexes;
}

// A copy of `props` whose band i holds the value of `range` at band min(i, n - 1).
PXIPixel spreadRange(const PXIPixel& props, const PXIPixel& range) {
    PXIPixel result(props);
    // An empty range leaves props' own values. Otherwise, when props has more bands than the
    // range, the extra bands repeat the range's last band, so 4 bands over a 3-band range take 0,
    // 1, 2, 2.
    for (std::uint16_t i = 0; i < result.numBands() && range.numBands() > 0; ++i) {
        const std::uint16_t from = std::min<std::uint16_t>(i, range.numBands() - 1);
        result.sample(i).setValueBytes(range.sample(from).valueData());
    }
    return result;
}

} // namespace

StageRef<PXIColorTransformer> PXIColorTransformer::create() {
    return StageRef<PXIColorTransformer>::adopt(new (std::nothrow) PXIColorTransformer);
}

bool PXIColorTransformer::supportsConversion(const PXIPixel& source, const PXIPixel& target) {
    const PXColorScheme from = source.baseColorScheme();
    const PXColorScheme to = target.baseColorScheme();
    // Equal base schemes pass without a converter. Both sides need the same sample type, one of
    // UInt8, UInt16 and Float32, and the same number of bands past the model: RGBA to CMYK with
    // one extra band passes (4 - 3 = 5 - 4), while RGB to CMYK with alpha does not.
    if (from != to && !hasConverter(from, to))
        return false;
    const PXSampleType type = source.sampleType();
    if (type != target.sampleType())
        return false;
    if (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16 && type != PXSampleTypeFloat32)
        return false;
    return source.numBands() - modelBands(source) == target.numBands() - modelBands(target);
}

int PXIColorTransformer::initialize(PXIImageStage* upstream, const PXIPixel& target) {
    if (upstream == nullptr || upstream->pixelProps() == nullptr ||
        !supportsConversion(*upstream->pixelProps(), target))
        return Status::ColorNoConverter;
    // The base initialize runs before any of the props below are set.
    if (const int status = PXIImageFilter::initialize(upstream); status != Status::Ok)
        return status;
    const PXIPixel& props = *upstream->pixelProps();
    // Pass-through needs the full scheme, not only the base scheme, and the band count to match;
    // the stage then takes props, range, background and no-data from upstream as they are.
    m_passThrough =
        props.colorScheme() == target.colorScheme() && props.numBands() == target.numBands();
    if (!m_passThrough)
        return initializeConverting(*upstream, target);
    if (const int status = setPixelProps(props); status != Status::Ok)
        return status;
    if (upstream->minDynamicRange() && upstream->maxDynamicRange()) {
        const int status =
            setDynamicRange(*upstream->minDynamicRange(), *upstream->maxDynamicRange());
        if (status != Status::Ok)
            return status;
    }
    if (const int status = setBackgroundPixel(upstream->backgroundPixel()); status != Status::Ok)
        return status;
    return setNoDataPixel(upstream->noDataPixel());
}

int PXIColorTransformer::initializeConverting(const PXIImageStage& upstream,
                                              const PXIPixel& target) {
    return statusOf([&] {
        // Uses the target's scheme and band count with upstream's sample type, which
        // supportsConversion has already required to equal the target's.
        const PXIPixel props(target.colorScheme(), target.numBands(),
                             upstream.pixelProps()->sampleType());
        if (const int status = setPixelProps(props); status != Status::Ok)
            return status;
        // Background and no-data pixels go through the same formulas as the data, so they still
        // match converted samples; each is skipped when upstream has none.
        if (const PXIPixel* background = upstream.backgroundPixel()) {
            PXIPixel converted(props);
            if (const int status = convertPixel(converted, *background); status != Status::Ok)
                return status;
            if (const int status = setBackgroundPixel(&converted); status != Status::Ok)
                return status;
        }
        if (const PXIPixel* noData = upstream.noDataPixel()) {
            PXIPixel converted(props);
            if (const int status = convertPixel(converted, *noData); status != Status::Ok)
                return status;
            if (const int status = setNoDataPixel(&converted); status != Status::Ok)
                return status;
        }
        // The range is carried over unconverted: a converted minimum need not be the minimum
        // of anything.
        if (upstream.minDynamicRange() && upstream.maxDynamicRange()) {
            return setDynamicRange(spreadRange(props, *upstream.minDynamicRange()),
                                   spreadRange(props, *upstream.maxDynamicRange()));
        }
        return Status::Ok;
    });
}

PXModificationFlags PXIColorTransformer::modifications(const PXISceneRect& scene) const {
    const PXIImageStage* upstream = previousStage();
    // With no upstream the flags are PXModUnknown; a converting stage adds
    // PXModTransformedColorspace to whatever upstream reports.
    const PXModificationFlags flags = upstream ? upstream->modifications(scene) : PXModUnknown;
    return m_passThrough ? flags : flags | PXModTransformedColorspace;
}

int PXIColorTransformer::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (m_passThrough)
        return PXIImageFilter::decodeBegin(requested, scene);
    PXIImageStage* upstream = previousStage();
    if (upstream == nullptr || upstream->pixelProps() == nullptr || pixelProps() == nullptr)
        return Status::Failure;
    const PXIPixel& upstreamProps = *upstream->pixelProps();
    const int status = statusOf([&] {
        const std::uint16_t t = colorSchemeBandCount(pixelProps()->colorScheme());
        const std::uint16_t s = colorSchemeBandCount(upstreamProps.colorScheme());
        const std::vector<std::uint16_t> asked = bandIndexesOf(requested);
        // colour is true when any asked band is one of the target's model bands.
        const bool colour =
            std::any_of(asked.begin(), asked.end(), [&](std::uint16_t b) { return b < t; });
        // Colour bands asked for out of place or twice fold into one leading run.
        std::vector<std::uint16_t> targetBands, upstreamBands;
        // Any colour request pulls in every target and upstream model band, because a step reads
        // all its model bands; extra target band b maps to upstream band b - t + s. For an RGB
        // target over CMYK with alpha (t 3, s 4), asking {3, 0} gives target {0, 1, 2, 3} and
        // upstream {0, 1, 2, 3, 4}, and asking {3} alone gives {3} and {4}.
        if (colour) {
            for (std::uint16_t b = 0; b < t; ++b)
                targetBands.push_back(b);
            for (std::uint16_t b = 0; b < s; ++b)
                upstreamBands.push_back(b);
        }
        for (const std::uint16_t b : asked) {
            if (colour && b < t)
                continue;
            targetBands.push_back(b);
            if (b >= t)
                upstreamBands.push_back(std::uint16_t(b - t + s));
        }
        // Resetting first means a throw in make_unique leaves both requests empty, so decodeStrip
        // reports ColorReadNotBegun rather than using a stale request.
        m_targetRequest.reset();
        m_upstreamRequest.reset();
        m_targetRequest = std::make_unique<PXIPixel>(*pixelProps(), targetBands.data(),
                                                     std::uint16_t(targetBands.size()));
        m_upstreamRequest = std::make_unique<PXIPixel>(upstreamProps, upstreamBands.data(),
                                                       std::uint16_t(upstreamBands.size()));
        return Status::Ok;
    });
    if (status != Status::Ok)
        return status;
    return upstream->readBegin(*m_upstreamRequest, scene);
}

int PXIColorTransformer::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (m_passThrough)
        return PXIImageFilter::decodeStrip(strip, stripScene);
    if (!m_targetRequest || !m_upstreamRequest)
        return Status::ColorReadNotBegun;
    const std::uint16_t t = colorSchemeBandCount(pixelProps()->colorScheme());
    bool colour = false;
    // Conversion is needed only when one of the strip's bands is a target model band; a strip of
    // extras alone is read straight through.
    for (std::uint16_t i = 0; i < strip.bandCount(); ++i)
        colour = colour || strip.sourceBandIndex(i) < t;
    return statusOf([&] { return stripWithColour(strip, stripScene, colour); });
}

int PXIColorTransformer::stripWithColour(PXIBandBuffer& strip, const PXISceneRect& stripScene,
                                         bool colour) {
    PXIImageStage& upstream = *previousStage();
    const std::uint16_t t = colorSchemeBandCount(pixelProps()->colorScheme());
    const std::uint16_t s = colorSchemeBandCount(upstream.pixelProps()->colorScheme());
    const std::uint32_t width = strip.width(), height = strip.height();
    const std::uint32_t stride = strip.rowStride();

    // Each sample of the strip takes the first matching band of the request.
    const PXIPixel& request = *m_targetRequest;
    // targetPlanes is indexed by request band. Each strip sample takes the first request band with
    // its band index and byte size, and a request band that is claimed twice fails.
    std::vector<void*> targetPlanes(request.numBands(), nullptr);
    for (std::uint16_t i = 0; i < strip.bandCount(); ++i) {
        const PXISample& sample = strip.pixelProps().sample(i);
        for (std::uint16_t j = 0; j < request.numBands(); ++j) {
            if (request.sample(j).bandIndex() != sample.bandIndex() ||
                request.sample(j).numBytes() != sample.numBytes())
                continue;
            if (targetPlanes[j] != nullptr)
                return Status::ColorBandRequestedTwice;
            targetPlanes[j] = strip.bandData(i);
            break;
        }
    }
    // Colour bands the caller did not ask for are computed anyway; they share one plane that
    // is then dropped.
    std::unique_ptr<std::uint8_t[]> scratch;
    // The scratch buffer is sized for the widest sample over max(stride, width) columns and every
    // row, so any unclaimed plane fits in it.
    for (void*& plane : targetPlanes) {
        if (plane != nullptr)
            continue;
        if (!scratch) {
            const std::size_t bytes =
                std::size_t(request.maxSampleBytes()) * std::max(stride, width) * height;
            scratch = std::make_unique<std::uint8_t[]>(bytes);
        }
        plane = scratch.get();
    }
    PXIBandBuffer targetView(request, width, height, targetPlanes.data(), stride);

    std::unique_ptr<PXIBandBuffer> colourBands;
    std::vector<void*> upstreamPlanes(m_upstreamRequest->numBands(), nullptr);
    // Without colour, both requests list the same extras in the same order, so upstream band k
    // fills target plane k. With colour, extra band k goes into target plane k - s + t, which
    // convertBuffer then does not copy because both sides share the plane; upstream model bands go
    // into a separate buffer.
    for (std::uint16_t k = 0; k < upstreamPlanes.size(); ++k) {
        if (!colour) {
            upstreamPlanes[k] = targetView.bandData(k);
        } else if (k >= s) {
            upstreamPlanes[k] = targetView.bandData(std::uint16_t(k - s + t));
        } else {
            if (!colourBands) {
                colourBands = std::make_unique<PXIBandBuffer>(*upstream.pixelProps(), width, height,
                                                              nullptr, stride);
            }
            upstreamPlanes[k] = colourBands->bandData(k);
        }
    }
    PXIBandBuffer upstreamView(*m_upstreamRequest, width, height, upstreamPlanes.data(), stride);
    if (const int status = upstream.readStrip(upstreamView, stripScene); status != Status::Ok)
        return status;
    // A read of extras alone is already in the caller's planes.
    if (!colour)
        return Status::Ok;
    return convertBuffer(targetView, upstreamView);
}

int PXIColorTransformer::decodeEnd() {
    // Clearing the requests makes a decodeStrip after decodeEnd return ColorReadNotBegun.
    m_targetRequest.reset();
    m_upstreamRequest.reset();
    return PXIImageFilter::decodeEnd();
}

int PXIColorTransformer::convertBuffer(PXIBandBuffer& target, const PXIBandBuffer& source) {
    return PXColorConverters::convertBuffer(target, source);
}

int PXIColorTransformer::convertPixel(PXIPixel& target, const PXIPixel& source) {
    return PXColorConverters::convertPixel(target, source);
}

} // namespace Parvix
