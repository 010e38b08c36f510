#include "filters/resample/PXIResampler.h"

#include "filters/resample/PXResamplerKernels_internal.h"
#include "filters/resample/SceneWindow.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Parvix {

using namespace resample_internal;

namespace {

constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();

template <class T>
std::unique_ptr<PXIResampler> createOf(int kind) {
    return throwingNoMemory([kind]() -> std::unique_ptr<PXIResampler> {
        switch (kind) {
        case PXIResampler::kNearestNeighbor:
            return std::make_unique<NearestNeighbor<T, double>>();
        case PXIResampler::kBiLinear:
            return std::make_unique<BiLinear<T, double>>();
        case PXIResampler::kBiCubic:
            return std::make_unique<BiCubic<T, double>>(double(std::numeric_limits<T>::lowest()),
                                                        double(std::numeric_limits<T>::max()));
        default:
            return nullptr;
        }
    });
}

// Whether every position start, start + step, ... (count of them, accumulated as the kernels
// accumulate them) is finite and truncates into [low, high]; `least` and `most` become the
// smallest and largest truncated position.
bool positionsWithin(double start, double step, std::int64_t count, double low, double high,
                     double& least, double& most) {
    least = high;
    most = low;
    if (count <= 0)
        return true;
    // Whole starts and steps well inside the doubles' exact integers add up exactly, so the
    // positions run evenly from the first to the last: only those two need a look. A cache read
    // at 1:1 resamples many small pieces this way.
    constexpr double kExact = 4503599627370496.0; // 2^52
    if (std::trunc(start) == start && std::trunc(step) == step &&
        std::fabs(start) + double(count) * std::fabs(step) < kExact) {
        const double last = start + double(count - 1) * step;
        least = std::min(start, last);
        most = std::max(start, last);
        return least >= low && most <= high;
    }
    double v = start;
    for (std::int64_t i = 0; i < count; ++i, v += step) {
        if (!std::isfinite(v))
            return false;
        const double truncated = std::trunc(v);
        if (truncated < low || truncated > high)
            return false;
        least = std::min(least, truncated);
        most = std::max(most, truncated);
    }
    return true;
}

} // namespace

// The source rows of a resampling: one buffer, or two stacked vertically with the upper one's
// rows first.
class PXIResampler::RowSource {
public:
    RowSource(const PXIBandBuffer& upper, const PXIBandBuffer* lower)
        : m_upper(upper), m_lower(lower) {}

    std::int64_t rows() const {
        return std::int64_t(m_upper.height()) + (m_lower ? m_lower->height() : 0);
    }

    // Status::Ok when every buffer that holds one of `rowCount` rows reaches column `lastColumn`,
    // and both have `bands` bands of `type`.
    [[nodiscard]] int check(std::uint16_t bands, PXSampleType type, std::int64_t lastColumn,
                            std::int64_t rowCount) const {
        if (m_upper.bandCount() < bands || (m_lower && m_lower->bandCount() < bands))
            return Status::BandCountsDiffer;
        if (m_upper.pixelProps().sampleType() != type ||
            (m_lower && m_lower->pixelProps().sampleType() != type))
            return Status::SampleTypesDiffer;
        if (rowCount > rows() || lastColumn >= m_upper.width() ||
            (rowCount > m_upper.height() && lastColumn >= m_lower->width()))
            return Status::OutOfRange;
        return Status::Ok;
    }

    // Row r, counted from the upper buffer's first row, at column `column`.
    const std::uint8_t* row(std::uint16_t band, std::int64_t r, std::int32_t column) const {
        const PXIBandBuffer& buffer = r < m_upper.height() ? m_upper : *m_lower;
        const std::int64_t inBuffer = r < m_upper.height() ? r : r - m_upper.height();
        return buffer.rowData(band, static_cast<std::uint32_t>(inBuffer)) +
               std::size_t(column) * buffer.sampleBytes(band);
    }

private:
    const PXIBandBuffer& m_upper;
    const PXIBandBuffer* m_lower;
};

std::unique_ptr<PXIResampler> PXIResampler::create(PXSampleType type, int kind) {
    switch (type) {
    case PXSampleTypeUInt8:
        return createOf<std::uint8_t>(kind);
    case PXSampleTypeSInt8:
        return createOf<std::int8_t>(kind);
    case PXSampleTypeUInt16:
        return createOf<std::uint16_t>(kind);
    case PXSampleTypeSInt16:
        return createOf<std::int16_t>(kind);
    case PXSampleTypeUInt32:
        return createOf<std::uint32_t>(kind);
    case PXSampleTypeSInt32:
        return createOf<std::int32_t>(kind);
    case PXSampleTypeFloat32:
        return createOf<float>(kind);
    case PXSampleTypeFloat64:
        return createOf<double>(kind);
    default:
        return nullptr;
    }
}

PXIResampler::PXIResampler(PXSampleType type, std::int32_t marginBefore, std::int32_t marginAfter)
    : m_type(type), m_marginBefore(marginBefore), m_marginAfter(marginAfter) {}

PXIResampler::~PXIResampler() = default;

void PXIResampler::beginRows(const IntRect& destRect, const IntRect& srcRect, double xStart, double,
                             double xStep, double) {
    m_outputWidth = static_cast<std::uint32_t>(destRect.width());
    m_sourceRowLength = static_cast<std::int32_t>(srcRect.width());
    m_xStart = xStart;
    m_xStep = xStep;
    // Row positions may truncate to one row beyond either end of the source; the kernel reaches
    // its margins further.
    const std::int64_t entries =
        (std::int64_t(srcRect.y1) - srcRect.y0) + (m_marginAfter - m_marginBefore) + 3;
    if (entries <= 0 || std::uint64_t(entries) * sizeof(const std::uint8_t*) >
                            std::numeric_limits<std::uint32_t>::max())
        throw PXUtilException(Status::NoMemory);
    // The table of the last call serves again when it is large enough: a cache read resamples
    // many small pieces, each a call of its own.
    if (entries > m_rowCapacity) {
        m_rows.reset();
        m_rowCapacity = 0;
        m_rows = throwingNoMemory(
            [entries] { return std::make_unique<const std::uint8_t*[]>(std::size_t(entries)); });
        m_rowCapacity = entries;
    }
    m_firstRow = std::int64_t(srcRect.y0) + m_marginBefore - 1;
    m_rowCount = entries;
}

void PXIResampler::endRows(const IntRect&, const IntRect&, double, double, double, double) {
    // A table for a tall source is not worth keeping.
    constexpr std::int64_t kKeptEntries = 1 << 16;
    if (m_rowCapacity > kKeptEntries) {
        m_rows.reset();
        m_rowCapacity = 0;
    }
    m_rowCount = 0;
}

void PXIResampler::fillRowTable(std::uint16_t band, const RowSource& source,
                                const IntRect& srcRect) {
    const std::int64_t last = std::int64_t(srcRect.y1) - srcRect.y0;
    // Only the entries some destination row reaches: a strip of a tall source reads few of its
    // rows.
    const std::int64_t first = std::max<std::int64_t>(m_reachedFirst - m_firstRow, 0);
    const std::int64_t end = std::min<std::int64_t>(m_reachedLast - m_firstRow + 1, m_rowCount);
    for (std::int64_t i = first; i < end; ++i) {
        // Rows before the first and after the last repeat them.
        const std::int64_t r = std::clamp<std::int64_t>(m_firstRow + i - srcRect.y0, 0, last);
        m_rows[i] = source.row(band, r, srcRect.x0);
    }
}

int PXIResampler::resample(PXIBandBuffer& destination, const IntRect& destRect,
                           const RowSource& source, const IntRect& srcRect, double xStart,
                           double yStart, double xStep, double yStep) {
    if (destRect.isEmpty() || destRect.x0 < 0 || destRect.y0 < 0 ||
        destRect.x1 >= std::int64_t(destination.width()) ||
        destRect.y1 >= std::int64_t(destination.height()))
        return Status::OutOfRange;
    const std::uint16_t bands = destination.bandCount();
    if (destination.pixelProps().sampleType() != m_type)
        return Status::SampleTypesDiffer;
    if (srcRect.isEmpty() || srcRect.x0 < 0 || srcRect.width() > kIntMax)
        return Status::OutOfRange;
    if (const int status = source.check(bands, m_type, srcRect.x1, srcRect.height());
        status != Status::Ok)
        return status;
    // Columns are clamped into the source whatever the position; rows can repeat only one row
    // beyond each end.
    double leastColumn = 0;
    double mostColumn = 0;
    double leastRow = 0;
    double mostRow = 0;
    if (!positionsWithin(xStart, xStep, destRect.width(), kIntMin, kIntMax, leastColumn,
                         mostColumn) ||
        !positionsWithin(yStart, yStep, destRect.height(), std::max(srcRect.y0 - 1.0, kIntMin),
                         std::min(srcRect.y1 + 1.0, kIntMax), leastRow, mostRow))
        return Status::OutOfRange;

    beginRows(destRect, srcRect, xStart, yStart, xStep, yStep);
    m_reachedFirst = std::int64_t(leastRow) + m_marginBefore;
    m_reachedLast = std::int64_t(mostRow) + m_marginAfter;
    for (std::uint16_t band = 0; band < bands; ++band) {
        fillRowTable(band, source, srcRect);
        const std::size_t column = std::size_t(destRect.x0) * destination.sampleBytes(band);
        double y = yStart;
        for (std::int32_t r = destRect.y0; r <= destRect.y1; ++r, y += yStep) {
            const auto k = static_cast<std::int32_t>(y);
            interpolateRow(destination.rowData(band, std::uint32_t(r)) + column, k, y - k);
        }
    }
    endRows(destRect, srcRect, xStart, yStart, xStep, yStep);
    return Status::Ok;
}

int PXIResampler::resampleBands(PXIBandBuffer& destination, const IntRect& destRect,
                                const PXIBandBuffer& source, const IntRect& srcRect, double xStart,
                                double yStart, double xStep, double yStep) {
    return resample(destination, destRect, RowSource(source, nullptr), srcRect, xStart, yStart,
                    xStep, yStep);
}

int PXIResampler::resampleBandsTwoSources(PXIBandBuffer& destination, const IntRect& destRect,
                                          const PXIBandBuffer& upper, const PXIBandBuffer& lower,
                                          const IntRect& srcRect, double xStart, double yStart,
                                          double xStep, double yStep) {
    return resample(destination, destRect, RowSource(upper, &lower), srcRect, xStart, yStart, xStep,
                    yStep);
}

int PXIResampler::resampleBandBuffer(PXIBandBuffer& destination, const IntRect& destRect,
                                     const PXIBandBuffer& source, const SceneWindow& window) {
    if (destRect.isEmpty())
        return Status::OutOfRange;
    const double xStep = (window.x1 - window.x0) / double(destRect.width());
    const double yStep = (window.y1 - window.y0) / double(destRect.height());
    const auto lastOf = [](std::uint32_t extent) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(extent) - 1, kIntMax));
    };
    const IntRect srcRect{0, 0, lastOf(source.width()), lastOf(source.height())};
    return resampleBands(destination, destRect, source, srcRect, window.x0, window.y0, xStep,
                         yStep);
}

PXISceneRect PXIResampler::sourceSceneFor(const PXIImageStage& source,
                                          const PXISceneRect& window) const {
    const double m = window.magnification();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (source.dimensionsAtMagnification(m, width, height) != Status::Ok)
        width = height = 0;
    // The margins reach out from the window's edges before they are rounded outward.
    const double left = std::max(std::floor(window.x() + m_marginBefore), 0.0);
    const double top = std::max(std::floor(window.y() + m_marginBefore), 0.0);
    const double right = std::min(std::ceil(window.rightEdge() + m_marginAfter), double(width));
    const double bottom = std::min(std::ceil(window.bottomEdge() + m_marginAfter), double(height));
    return PXISceneRect(left, top, right - left, bottom - top, m);
}

} // namespace Parvix
