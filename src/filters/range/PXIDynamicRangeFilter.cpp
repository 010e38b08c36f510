/*
 * Maps each sample of the previous stage linearly from a source range onto a target range,
 * possibly into another sample type. initialize turns a target type into that type's full range
 * and hands on to initializeRanges. initializeRanges stores and checks the ranges in storeRanges,
 * takes its pixel layout from the target minimum, and passes the previous stage's dynamic range
 * and background pixel through convertPixel. It keeps the no-data pixel only when mapsAlone
 * accepts it, then computes the modification bits. With no bits set, the decode calls go to the
 * base filter; otherwise decodeBegin builds m_readPixel, decodeStrip reads into it and maps band
 * by band, and decodeEnd drops it.
 */
#include "filters/range/PXIDynamicRangeFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/range/PXRangeMapping.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXNoDataAlone.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace Parvix {

namespace {

// Largest difference between a source and a target range end that computeModificationBits still
// treats as unchanged.
constexpr double kRangeTolerance = 1e-5;

// The values of the sample's type next to it, below and above, as far as the type has them; the
// mapping is monotonic, so only they can share its image. False for NaN, which the mapping puts
// where the range's minimum goes.
bool neighboursOf(const PXISample& sample, std::vector<double>& neighbours) {
    // For an integral type only value - 1 and value + 1 can neighbour, each only inside the type:
    // a UInt8 value of 0 yields just 1, and 255 yields just 254.
    const double value = sample.valueAsDouble();
    bool known = false;
    withSampleType(sample.sampleType(), [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_integral_v<T>) {
            known = true;
            if (value > double(std::numeric_limits<T>::lowest()))
                neighbours.push_back(value - 1);
            if (value < double(std::numeric_limits<T>::max()))
                neighbours.push_back(value + 1);
        } else if (!std::isnan(value)) {
            known = true;
            // Rounds back into T so that nextafter steps to the type's own adjacent values; at an
            // infinity the step outward returns the same value and is skipped.
            const T held = T(value);
            for (const T toward :
                 {-std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity()})
                if (const T next = std::nextafter(held, toward); next != held)
                    neighbours.push_back(double(next));
        }
    });
    return known;
}

// These five types match the ones mapBandRange converts; any other source type is refused after
// the ranges are stored.
bool isConvertibleType(PXSampleType type) {
    return type == PXSampleTypeUInt8 || type == PXSampleTypeSInt8 || type == PXSampleTypeUInt16 ||
           type == PXSampleTypeSInt16 || type == PXSampleTypeFloat32;
}

} // namespace

PXIDynamicRangeFilter* PXIDynamicRangeFilter::create() {
    // The nothrow form of new yields null instead of throwing when allocation fails.
    return new (std::nothrow) PXIDynamicRangeFilter;
}

int PXIDynamicRangeFilter::initialize(PXIImageStage* previous, const PXIPixel* sourceMin,
                                      const PXIPixel* sourceMax, PXSampleType targetType) {
    // The layout is needed before anything else, because a target type of 0 falls back to its
    // sample type.
    const PXIPixel* layout = previous ? previous->pixelProps() : nullptr;
    if (!layout)
        return Status::FilterUnsupportedSampleType;
    return statusOf([&] {
        const PXSampleType type = targetType ? targetType : layout->sampleType();
        PXIPixel targetMin(layout->colorScheme(), layout->numBands(), type);
        PXIPixel targetMax(targetMin);
        // The target range spans the whole target type, for example 0 to 255 for UInt8.
        targetMin.setToMinimum();
        targetMax.setToMaximum();
        return initializeRanges(previous, sourceMin, sourceMax, targetMin, targetMax);
    });
}

int PXIDynamicRangeFilter::initializeRanges(PXIImageStage* previous, const PXIPixel* sourceMin,
                                            const PXIPixel* sourceMax, const PXIPixel& targetMin,
                                            const PXIPixel& targetMax) {
    // storeRanges reads the layout through previousStage(), so the base initialization comes
    // before it.
    if (const int status = PXIImageFilter::initialize(previous))
        return status;
    const PXIPixel* layout = previous ? previous->pixelProps() : nullptr;
    if (!layout)
        return Status::FilterUnsupportedSampleType;
    if (const int status = statusOf([&] {
            // A null source end falls back to the previous stage's dynamic range; if that is null
            // as well, storeRanges uses the type's extreme.
            return storeRanges(sourceMin ? sourceMin : previous->minDynamicRange(),
                               sourceMax ? sourceMax : previous->maxDynamicRange(), targetMin,
                               targetMax);
        }))
        return status;
    if (!isConvertibleType(layout->sampleType()))
        return Status::FilterUnsupportedSampleType;
    // The filter's output layout takes its bands and sample type from the target minimum.
    if (const int status = setPixelProps(m_targetMin))
        return status;

    std::unique_ptr<PXIPixel> min, max, background, noData;
    // A dynamic range is passed on only when both ends exist, mapped through the same ranges as
    // the samples.
    if (previous->minDynamicRange() && previous->maxDynamicRange()) {
        if (const int status = convertPixel(*previous->minDynamicRange(), min))
            return status;
        if (const int status = convertPixel(*previous->maxDynamicRange(), max))
            return status;
        if (const int status = setDynamicRange(*min, *max))
            return status;
    }
    if (previous->backgroundPixel())
        if (const int status = convertPixel(*previous->backgroundPixel(), background))
            return status;
    // A null pointer is passed when the previous stage has no background pixel.
    if (const int status = setBackgroundPixel(background.get()))
        return status;
    // A no-data value that real samples share once mapped (a float's, or a wider type's, whose
    // neighbours fall on the same byte) would mark those samples as missing: there is none.
    bool noDataAlone = false;
    if (previous->noDataPixel())
        if (const int status =
                statusOfVoid([&] { noDataAlone = mapsAlone(*previous->noDataPixel()); }))
            return status;
    if (noDataAlone)
        if (const int status = convertPixel(*previous->noDataPixel(), noData))
            return status;
    if (const int status = setNoDataPixel(noData.get()))
        return status;
    computeModificationBits();
    return Status::Ok;
}

int PXIDynamicRangeFilter::storeRanges(const PXIPixel* sourceMin, const PXIPixel* sourceMax,
                                       const PXIPixel& targetMin, const PXIPixel& targetMax) {
    const PXIPixel& layout = *previousStage()->pixelProps();
    // A stage without a dynamic range is read over its type's full range.
    m_sourceMin = sourceMin ? *sourceMin : layout;
    m_sourceMax = sourceMax ? *sourceMax : layout;
    if (!sourceMin)
        m_sourceMin.setToMinimum();
    if (!sourceMax)
        m_sourceMax.setToMaximum();
    m_targetMin = targetMin;
    m_targetMax = targetMax;
    // The loop below indexes both target pixels by the minimum's band count, so the maximum needs
    // at least that many bands.
    if (m_targetMax.numBands() < m_targetMin.numBands())
        return Status::BandCountsDiffer;
    // Strict comparison rejects equal ends, inverted ends and NaN: a target of 0 to 0 returns
    // RangeTargetEmpty.
    for (std::uint16_t i = 0; i < m_targetMin.numBands(); ++i)
        if (!(m_targetMax.sample(i).valueAsDouble() > m_targetMin.sample(i).valueAsDouble()))
            return Status::RangeTargetEmpty;
    // A band whose range no samples can fill (flat, inverted, NaN): the full type range serves.
    if (!displaySpreadsEveryBand(m_sourceMin, m_sourceMax)) {
        // Both ends of every band are reset together, even when only one band fails.
        m_sourceMin.setToMinimum();
        m_sourceMax.setToMaximum();
    }
    return Status::Ok;
}

int PXIDynamicRangeFilter::convertPixel(const PXIPixel& source,
                                        std::unique_ptr<PXIPixel>& converted) const {
    return statusOf([&] {
        // The copy of m_targetMin gives the result the target's bands and type before
        // mapPixelRange writes the values.
        converted = std::make_unique<PXIPixel>(m_targetMin);
        return mapPixelRange(source, *converted, m_sourceMin, m_sourceMax, m_targetMin,
                             m_targetMax);
    });
}

bool PXIDynamicRangeFilter::mapsAlone(const PXIPixel& pixel) const {
    std::unique_ptr<PXIPixel> image;
    // A pixel that cannot be converted is treated as not alone, so no no-data pixel is kept.
    if (convertPixel(pixel, image) != Status::Ok)
        return false;
    const PXIPixel bands(*image, nullptr, std::min(pixel.numBands(), image->numBands()));
    return noDataImageAlone(bands, [&](std::uint16_t band, std::vector<double>& images) {
        std::vector<double> neighbours;
        // A NaN band has no neighbours to compare, so the pixel is not alone.
        if (!neighboursOf(pixel.sample(band), neighbours))
            return false;
        for (const double value : neighbours) {
            // Only this band changes, so the mapped band holds the neighbour's image.
            PXIPixel other(pixel);
            other.sample(band).setValueFromDouble(value);
            std::unique_ptr<PXIPixel> mapped;
            if (convertPixel(other, mapped) != Status::Ok)
                return false;
            images.push_back(mapped->sample(band).valueAsDouble());
        }
        return true;
    });
}

void PXIDynamicRangeFilter::computeModificationBits() {
    m_modificationBits = 0;
    const PXIPixel& layout = *pixelProps();
    for (std::uint16_t i = 0; i < layout.numBands(); ++i) {
        // A band with no entry in a range pixel counts as an altered colour.
        if (i >= m_sourceMin.numBands() || i >= m_sourceMax.numBands() ||
            i >= m_targetMax.numBands()) {
            m_modificationBits |= PXModAlteredColor;
            continue;
        }
        if (m_sourceMax.sample(i).sampleType() != m_targetMax.sample(i).sampleType())
            m_modificationBits |= PXModChangedDatatype;
        // Mapping 0–4095 onto 0–255 differs at the maximum by 3840, which sets PXModAlteredColor;
        // ranges that match within the tolerance can set only the datatype bit.
        if (std::fabs(m_sourceMax.sample(i).valueAsDouble() -
                      m_targetMax.sample(i).valueAsDouble()) > kRangeTolerance ||
            std::fabs(m_sourceMin.sample(i).valueAsDouble() -
                      m_targetMin.sample(i).valueAsDouble()) > kRangeTolerance)
            m_modificationBits |= PXModAlteredColor;
    }
}

PXModificationFlags PXIDynamicRangeFilter::modifications(const PXISceneRect& scene) const {
    const PXIImageStage* previous = previousStage();
    // Without a previous stage the result is PXModUnknown, combined with this filter's own bits.
    return (previous ? previous->modifications(scene) : PXModUnknown) | m_modificationBits;
}

std::int64_t PXIDynamicRangeFilter::sceneSizeKB(const PXISceneRect& scene) const {
    const PXIImageStage* previous = previousStage();
    if (!previous)
        return 0;
    const std::int64_t size = previous->sceneSizeKB(scene);
    const PXIPixel* layout = previous->pixelProps();
    const std::int64_t sourceBytes = layout ? sampleTypeBytes(layout->sampleType()) : 0;
    const std::int64_t targetBytes = sampleTypeBytes(m_targetMax.sampleType());
    // Only a narrower target shrinks the estimate: UInt16 to UInt8 turns 1000 KB into 500 KB. A
    // wider or unknown target keeps the previous size. Because the source must be wider than a
    // positive target size, the division never uses zero.
    if (targetBytes > 0 && targetBytes < sourceBytes)
        return size * targetBytes / sourceBytes;
    return size;
}

int PXIDynamicRangeFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // No range or type change, so the read passes straight through.
    if (m_modificationBits == 0)
        return PXIImageFilter::decodeBegin(requested, scene);
    PXIImageStage* previous = previousStage();
    if (!previous || !previous->pixelProps())
        return Status::Failure;
    if (const int status = statusOf([&] {
            std::vector<std::uint16_t> bands;
            if (const int status = requested.bandIndexes(bands))
                return status;
            // m_readPixel keeps the previous stage's sample type, limited to the requested bands.
            m_readPixel = std::make_unique<PXIPixel>(*previous->pixelProps(), bands.data(),
                                                     std::uint16_t(bands.size()));
            return Status::Ok;
        }))
        return status;
    return previous->readBegin(*m_readPixel, scene);
}

int PXIDynamicRangeFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // A null m_readPixel means decodeBegin took the pass-through path.
    if (m_modificationBits == 0 || !m_readPixel)
        return PXIImageFilter::decodeStrip(strip, stripScene);
    // The source buffer matches the strip's size but uses the previous stage's types, and the
    // mapping converts between them.
    PXIBandBuffer source(*m_readPixel, strip.width(), strip.height());
    if (const int status = previousStage()->readStrip(source, stripScene))
        return status;
    for (std::uint16_t band = 0; band < strip.bandCount() && band < source.bandCount(); ++band) {
        PXBandRange range;
        // The range is looked up by the band's source index, not its position, because the
        // requested bands can be a subset or reordered.
        if (const int status = bandRangeOf(strip.sourceBandIndex(band), m_sourceMin, m_sourceMax,
                                           m_targetMin, m_targetMax, range))
            return status;
        if (const int status = mapBandRange(source, band, strip, band, range))
            return status;
    }
    return Status::Ok;
}

int PXIDynamicRangeFilter::decodeEnd() {
    // Clearing this sends any later strip without a new decodeBegin down the pass-through path.
    m_readPixel.reset();
    return PXIImageFilter::decodeEnd();
}

} // namespace Parvix
