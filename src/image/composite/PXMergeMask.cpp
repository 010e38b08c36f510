/*
 * Decides, pixel by pixel, where a source band buffer should replace a destination one, then
 * composites through that decision. mergeFrom checks compatibility and, if a mask source is given,
 * fetches a scene selection. It composites at once for merge mode 2 or for a source with neither
 * alpha nor a no-data pixel. Otherwise it builds a merge mask and composites through it,
 * intersected with the selection when there is one. buildMergeMask validates sample types and
 * sizes, scales the tolerance and dispatches on the sample type. buildMergeMaskOf builds a
 * validity test for each side and picks a decider, and buildMaskRows turns runs of taken columns
 * into row spans.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/composite/PXMergeTests.h"
#include "image/composite/PXSampleLimits.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXIRowSpanMask.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIMaskSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Parvix {

// Magnifications above 1 count as 1, where the factor is 1. At magnification 0 it is sqrt(16) = 4,
// so the factor grows as magnification falls.
double mergeToleranceFactor(double magnification) {
    const double m = magnification > 1.0 ? 1.0 : magnification;
    return std::sqrt(1.0666666666666667 / (m + 0.06666666666666667));
}

namespace {

// 32-bit integer and double samples are not merge types; buildMergeMask and mergeAlphaThreshold
// reject them.
bool isMergeType(PXSampleType type) {
    return type == PXSampleTypeUInt8 || type == PXSampleTypeSInt8 || type == PXSampleTypeUInt16 ||
           type == PXSampleTypeSInt16 || type == PXSampleTypeFloat32;
}

// With alpha compositing, the threshold is the type's minimum, so any alpha above it is valid.
// Otherwise it is the midpoint, for example store(127.5) for a type spanning 0..255.
template <class T>
T alphaThresholdOf(bool alphaCompositing) {
    const double x = alphaCompositing ? 1.0 : 0.5;
    return PXSampleLimits<T>::store((1.0 - x) * PXSampleLimits<T>::maximum +
                                    x * PXSampleLimits<T>::minimum);
}

// The row pointers of every band of one buffer for the row being scanned.
template <class T>
using BandRows = std::vector<const T*>;

// Validity of a pixel with an alpha band: alpha strictly above the threshold (a NaN passes).
template <class T>
struct AlphaTest {
    std::uint16_t alphaBand;
    T threshold;

    bool passes(const BandRows<T>& rows, std::int64_t c) const {
        const T a = rows[alphaBand][c];
        if constexpr (PXSampleLimits<T>::isFloat) {
            if (std::isnan(a))
                return true;
        }
        return a > threshold;
    }
    double strength(const BandRows<T>& rows, std::int64_t c) const {
        // Strength is the squared distance of the alpha from the threshold, which is what the
        // chooser compares against its tolerance.
        const double d = double(rows[alphaBand][c]) - double(threshold);
        return d * d;
    }
};

// Validity of a pixel without alpha: it differs from the no-data pixel in some band. Equality
// is exact; a float NaN never equals.
template <class T>
struct NoDataTest {
    // Holds one no-data sample per band of the buffer, in band order, filled by makeSideTest.
    std::vector<T> values;

    bool passes(const BandRows<T>& rows, std::int64_t c) const {
        for (std::size_t b = 0; b < values.size(); ++b) {
            if (!(rows[b][c] == values[b]))
                return true;
        }
        return false;
    }
    // Strength is the sum of squared per-band differences from the no-data pixel; a pixel (10, 20)
    // against no-data (0, 0) gives 500.
    double strength(const BandRows<T>& rows, std::int64_t c) const {
        double sum = 0;
        for (std::size_t b = 0; b < values.size(); ++b) {
            const double d = double(values[b]) - double(rows[b][c]);
            sum += d * d;
        }
        return sum;
    }
};

// Merge mode 1: a valid destination stands only against a weak source, and only when it is
// strong itself.
template <class T, class SourceTest, class DestinationTest>
struct PXIMergeChooser {
    const SourceTest& source;
    const DestinationTest& destination;
    double tolerance;

    // An invalid source always loses, then an invalid destination always loses; strengths are
    // compared only when both are valid. With tolerance 100 and source strength 50, a destination
    // of strength 120 is kept and one of strength 80 is replaced.
    bool takeSource(const BandRows<T>& destinationRows, const BandRows<T>& sourceRows,
                    std::int64_t c) const {
        if (!source.passes(sourceRows, c))
            return false;
        if (!destination.passes(destinationRows, c))
            return true;
        if (source.strength(sourceRows, c) > tolerance)
            return true;
        return destination.strength(destinationRows, c) < tolerance;
    }
};

// Used when the destination has no test (merge mode 0, or a destination with neither alpha nor a
// no-data pixel), so every valid source pixel is taken.
template <class T, class SourceTest>
struct SourceAlone {
    const SourceTest& source;
    bool takeSource(const BandRows<T>&, const BandRows<T>& sourceRows, std::int64_t c) const {
        return source.passes(sourceRows, c);
    }
};

// One member per data type and test combination: the per-pixel loop carries no dispatch.
template <class T, class Decider>
int buildMaskRows(const PXIBandBuffer& source, const PXIBandBuffer& destination,
                  std::uint32_t width, std::uint32_t rows, const Decider& decider,
                  PXIRowSpanMask& mask) {
    // Row pointers for every band of both buffers are refreshed per row, so the tests can index
    // any band by number.
    BandRows<T> sourceRows(source.bandCount());
    BandRows<T> destinationRows(destination.bandCount());
    PXIRowSpanBuilder builder;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint16_t b = 0; b < source.bandCount(); ++b)
            sourceRows[b] = reinterpret_cast<const T*>(source.rowData(b, r));
        for (std::uint16_t b = 0; b < destination.bandCount(); ++b)
            destinationRows[b] = reinterpret_cast<const T*>(destination.rowData(b, r));
        // One builder is reused across rows and cleared before each.
        builder.clear();
        std::int64_t runStart = -1;
        for (std::int64_t c = 0; c < std::int64_t(width); ++c) {
            const bool take = decider.takeSource(destinationRows, sourceRows, c);
            // A run opens at the first taken column and closes at the first untaken one. Takes at
            // columns 2, 3 and 4 but not 5 append the span 2..4.
            if (take && runStart < 0) {
                runStart = c;
            } else if (!take && runStart >= 0) {
                throwingNoMemory(
                    [&] { builder.append(std::int32_t(runStart), std::int32_t(c - 1)); });
                runStart = -1;
            }
        }
        // A run still open at the row's end closes at width - 1.
        if (runStart >= 0)
            throwingNoMemory(
                [&] { builder.append(std::int32_t(runStart), std::int32_t(width - 1)); });
        // A row with no spans is left unset in the mask.
        if (builder.count() == 0)
            continue;
        PXIRowSpans::Ptr row = builder.detach();
        // A failed detach is returned as NoMemory rather than thrown.
        if (!row)
            return Status::NoMemory;
        mask.setRow(r, std::move(row));
    }
    return Status::Ok;
}

// A test of one side: alpha when its pixel has an alpha band, else its no-data pixel, else none.
template <class T>
struct SideTest {
    // None means that side has no test.
    enum Kind { None, Alpha, NoData } kind = None;
    AlphaTest<T> alpha{};
    NoDataTest<T> noData;
};

// Status::BandCountsDiffer when the no-data pixel lacks a band the buffer selects.
template <class T>
int makeSideTest(const PXIBandBuffer& buffer, const PXIPixel* noData, bool alphaCompositing,
                 SideTest<T>& test) {
    const PXIPixel& pixel = buffer.pixelProps();
    // An alpha band, taken to be the last band, wins over any no-data pixel.
    if (pixel.hasAlpha() && pixel.numBands() > 0) {
        test.kind = SideTest<T>::Alpha;
        test.alpha = {static_cast<std::uint16_t>(pixel.numBands() - 1),
                      alphaThresholdOf<T>(alphaCompositing)};
        return Status::Ok;
    }
    // With neither alpha nor a no-data pixel, the kind stays None.
    if (!noData)
        return Status::Ok;
    test.kind = SideTest<T>::NoData;
    throwingNoMemory([&] { test.noData.values.resize(pixel.numBands()); });
    for (std::uint16_t b = 0; b < pixel.numBands(); ++b) {
        // Each buffer band takes the no-data sample at its own band index, so a buffer holding a
        // subset of bands compares against the matching samples.
        const std::uint16_t index = pixel.sample(b).bandIndex();
        if (index >= noData->numBands())
            return Status::BandCountsDiffer;
        // Float types take the value by a plain cast; integer types go through
        // PXSampleLimits::store.
        test.noData.values[b] =
            PXSampleLimits<T>::isFloat
                ? static_cast<T>(noData->sample(index).valueAsDouble())
                : PXSampleLimits<T>::store(noData->sample(index).valueAsDouble());
    }
    return Status::Ok;
}

template <class T>
int buildMergeMaskOf(int mergeMode, double tolerance, bool alphaCompositing,
                     const PXIBandBuffer& destination, const PXIPixel* destinationNoData,
                     const PXIBandBuffer& source, const PXIPixel* sourceNoData, std::uint32_t width,
                     std::uint32_t rows, PXIRowSpanMask& mask) {
    SideTest<T> sourceTest;
    if (const int status = makeSideTest(source, sourceNoData, alphaCompositing, sourceTest))
        return status;
    SideTest<T> destinationTest;
    // Only merge mode 1 tests the destination. Any other mode leaves its kind None, which selects
    // SourceAlone below.
    if (mergeMode == 1) {
        if (const int status =
                makeSideTest(destination, destinationNoData, alphaCompositing, destinationTest))
            return status;
    }
    // A source whose kind is not Alpha gets the no-data test; buildMergeMask has already rejected
    // a source with neither alpha nor a no-data pixel.
    auto withSource = [&](auto&& f) {
        if (sourceTest.kind == SideTest<T>::Alpha)
            return f(sourceTest.alpha);
        return f(sourceTest.noData);
    };
    // The generic lambda instantiates buildMaskRows once per source test type and destination
    // case, giving six deciders per sample type with no per-pixel dispatch.
    return withSource([&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        switch (destinationTest.kind) {
        case SideTest<T>::Alpha:
            return buildMaskRows<T>(
                source, destination, width, rows,
                PXIMergeChooser<T, S, AlphaTest<T>>{s, destinationTest.alpha, tolerance}, mask);
        case SideTest<T>::NoData:
            return buildMaskRows<T>(
                source, destination, width, rows,
                PXIMergeChooser<T, S, NoDataTest<T>>{s, destinationTest.noData, tolerance}, mask);
        default:
            return buildMaskRows<T>(source, destination, width, rows, SourceAlone<T, S>{s}, mask);
        }
    });
}

// Every band both buffers hold is read at the type's size; a band of another size would be
// read past its plane.
bool bandsOfSize(const PXIBandBuffer& buffer, std::uint32_t bytes) {
    // Sizes are checked band by band through sampleBytes rather than assumed uniform.
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        if (buffer.sampleBytes(b) != bytes)
            return false;
    }
    return true;
}

} // namespace

// Returns NaN for types that cannot be merged; otherwise it returns, as a double, the same
// threshold AlphaTest uses.
double mergeAlphaThreshold(PXSampleType type, bool alphaCompositing) {
    if (!isMergeType(type))
        return std::numeric_limits<double>::quiet_NaN();
    double threshold = 0;
    withSampleType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        threshold = double(alphaThresholdOf<T>(alphaCompositing));
    });
    return threshold;
}

int PXIBandBuffer::buildMergeMask(int mergeMode, double magnification, double tolerance,
                                  bool alphaCompositing, const PXIBandBuffer& destination,
                                  const PXIPixel* destinationNoData, const PXIBandBuffer& source,
                                  const PXIPixel* sourceNoData, PXIRowSpanMask& mask) {
    const PXIPixel& from = source.pixelProps();
    const PXIPixel& to = destination.pixelProps();
    // The source must have at least one validity test.
    if (!from.hasAlpha() && !sourceNoData)
        return Status::OutOfRange;
    const std::uint32_t width = std::min(destination.width(), source.width());
    const std::uint32_t rows = std::min(destination.height(), source.height());
    // The mask is reset to the common row count before the later checks, so it is reset even when
    // one of them fails.
    if (const int status = mask.reset(rows))
        return status;
    double t = tolerance * mergeToleranceFactor(magnification);
    if (const int status = to.checkCompatibleIgnoringAlpha(from))
        return status;
    // The tolerance also scales with the common band count: a tolerance of 10 at magnification 1
    // over three bands becomes 30.
    t *= double(std::min(from.numBands(), to.numBands()));
    // The sample type comes from the destination, and every band of both buffers must have its
    // byte size.
    const PXSampleType type = to.sampleType();
    if (!isMergeType(type))
        return Status::OutOfRange;
    if (!bandsOfSize(source, sampleTypeBytes(type)) ||
        !bandsOfSize(destination, sampleTypeBytes(type)))
        return Status::OutOfRange;
    // status keeps OutOfRange unless the dispatch runs a branch and sets it.
    int status = Status::OutOfRange;
    withSampleType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        status = statusOf([&] {
            return buildMergeMaskOf<T>(mergeMode, t, alphaCompositing, destination,
                                       destinationNoData, source, sourceNoData, width, rows, mask);
        });
    });
    return status;
}

int PXIBandBuffer::mergeFrom(int mergeMode, const PXIBandBuffer& source,
                             const PXIPixel* sourceNoData, const PXIPixel* destinationNoData,
                             PXIMaskSource* maskSource, const PXISceneRect& scene, double tolerance,
                             bool alphaCompositing) {
    const PXIPixel& from = source.pixelProps();
    if (const int status = m_pixelProps.checkCompatibleIgnoringAlpha(from))
        return status;
    PXIRowSpanMask selection;
    // With a mask source, the work is narrowed to its selection for this scene, and a failure
    // there ends the merge.
    if (maskSource) {
        if (const int status = maskSource->maskForScene(scene, selection))
            return status;
    }
    const PXIRowSpanMask* selected = maskSource ? &selection : nullptr;
    // A source with neither alpha nor a no-data pixel skips the merge tests, before the mode is
    // even checked.
    if (!from.hasAlpha() && !sourceNoData)
        return compositeMasked(selected, source, alphaCompositing);
    if (mergeMode < 0 || mergeMode > 2)
        return Status::UnsupportedValue;
    // Mode 2 composites every selected pixel with no merge tests.
    if (mergeMode == 2)
        return compositeMasked(selected, source, alphaCompositing);
    PXIRowSpanMask merge;
    // The merge mask is built with this buffer as the destination, and the scene's magnification
    // scales the tolerance.
    if (const int status =
            buildMergeMask(mergeMode, scene.magnification(), tolerance, alphaCompositing, *this,
                           destinationNoData, source, sourceNoData, merge))
        return status;
    if (!maskSource)
        return compositeMasked(&merge, source, alphaCompositing);
    PXIRowSpanMask both;
    // With a selection, only pixels that are both selected and chosen by the merge are composited.
    if (const int status = both.intersect(selection, merge))
        return status;
    return compositeMasked(&both, source, alphaCompositing);
}

} // namespace Parvix
