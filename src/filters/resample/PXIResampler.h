#pragma once

#include "core/IntRect.h"
#include "image/pixel/PXSampleType.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIBandBuffer;
class PXIImageStage;
class PXISceneRect;
struct SceneWindow;

// Turns a source block of samples into a destination block at another scale, one destination
// row at a time, band by band. Positions are corner-aligned: source column c covers [c, c + 1),
// and destination sample i of a row is taken at x start + i steps (accumulated by addition).
// Integer results are truncated toward zero, never rounded. One instance serves one call at a
// time; it is a plain owned object, not reference counted.
class PXIResampler {
public:
    static constexpr int kNearestNeighbor = 1;
    static constexpr int kBiLinear = 2;
    static constexpr int kBiCubic = 3;

    // A resampler of one sample type (1 to 8) and kind (1 to 3); null for any other type or kind.
    static std::unique_ptr<PXIResampler> create(PXSampleType type, int kind);

    virtual ~PXIResampler();
    PXIResampler(const PXIResampler&) = delete;
    PXIResampler& operator=(const PXIResampler&) = delete;

    PXSampleType sampleType() const { return m_type; }
    // How far the kernel reaches before and after a sample position, in rows and in columns.
    std::int32_t marginBefore() const { return m_marginBefore; }
    std::int32_t marginAfter() const { return m_marginAfter; }

    // Fills destRect of `destination` from `source`. Kernel column 0 is column srcRect.x0 of the
    // source planes and source row srcRect.y0 is their first row; columns beyond the source repeat
    // its edge columns, rows up to one beyond it its edge rows. Status::OutOfRange when destRect
    // does not lie in the destination, srcRect not in the source, or a position leaves what the
    // kernel may reach (a row position truncating outside srcRect.y0 - 1 to srcRect.y1 + 1, a
    // column position outside the int range or not finite); Status::BandCountsDiffer when the
    // source has fewer bands than the destination; Status::SampleTypesDiffer when a band of
    // either buffer is not of this resampler's type. Nothing is written on those failures.
    // Throws PXUtilException(Status::NoMemory) when the row table cannot be made, with nothing
    // written and nothing kept.
    [[nodiscard]] int resampleBands(PXIBandBuffer& destination, const IntRect& destRect,
                                    const PXIBandBuffer& source, const IntRect& srcRect,
                                    double xStart, double yStart, double xStep, double yStep);
    // The same over two source buffers stacked vertically: rows srcRect.y0 to srcRect.y0 + h - 1
    // (h the upper buffer's height) are the upper buffer's, the rows after them the lower
    // buffer's from its row 0 on.
    [[nodiscard]] int resampleBandsTwoSources(PXIBandBuffer& destination, const IntRect& destRect,
                                              const PXIBandBuffer& upper,
                                              const PXIBandBuffer& lower, const IntRect& srcRect,
                                              double xStart, double yStart, double xStep,
                                              double yStep);
    // The destination rectangle's n columns and m rows divide `window` (in the source buffer's
    // pixels) evenly; the source is the whole buffer. Statuses as resampleBands.
    [[nodiscard]] int resampleBandBuffer(PXIBandBuffer& destination, const IntRect& destRect,
                                         const PXIBandBuffer& source, const SceneWindow& window);

    // The scene of `source` to read so that this resampler can produce `window` (a scene at the
    // source's magnification): the window grown by the kernel's margins, rounded outward and cut
    // to the image at that magnification.
    PXISceneRect sourceSceneFor(const PXIImageStage& source, const PXISceneRect& window) const;

protected:
    PXIResampler(PXSampleType type, std::int32_t marginBefore, std::int32_t marginAfter);

    // Only the drivers call these, after checking their arguments: beginRows once, then per band
    // the row table is filled and interpolateRow called once per destination row, then endRows.
    virtual void beginRows(const IntRect& destRect, const IntRect& srcRect, double xStart,
                           double yStart, double xStep, double yStep);
    // Writes outputWidth() samples at `destination` from the source rows around `row`.
    virtual void interpolateRow(std::uint8_t* destination, std::int32_t row,
                                double rowFraction) = 0;
    virtual void endRows(const IntRect& destRect, const IntRect& srcRect, double xStart,
                         double yStart, double xStep, double yStep);

    // For the kernels: the start of kernel column 0 of source row `row`, which lies between
    // srcRect.y0 + margin before - 1 and srcRect.y1 + margin after + 1.
    const std::uint8_t* sourceRow(std::int64_t row) const { return m_rows[row - m_firstRow]; }
    std::uint32_t outputWidth() const { return m_outputWidth; }
    std::int32_t sourceRowLength() const { return m_sourceRowLength; }
    double xStart() const { return m_xStart; }
    double xStep() const { return m_xStep; }

private:
    class RowSource;

    [[nodiscard]] int resample(PXIBandBuffer& destination, const IntRect& destRect,
                               const RowSource& source, const IntRect& srcRect, double xStart,
                               double yStart, double xStep, double yStep);
    void fillRowTable(std::uint16_t band, const RowSource& source, const IntRect& srcRect);

    PXSampleType m_type;
    std::int32_t m_marginBefore;
    std::int32_t m_marginAfter;
    // Entry 0 is source row m_firstRow; it is valid only between beginRows and endRows, and its
    // storage (m_rowCapacity entries) is kept for the next call unless it is large.
    std::unique_ptr<const std::uint8_t*[]> m_rows;
    std::int64_t m_rowCapacity = 0;
    std::int64_t m_firstRow = 0;
    std::int64_t m_rowCount = 0;
    // The source rows the current call's kernels read: only their entries are filled.
    std::int64_t m_reachedFirst = 0;
    std::int64_t m_reachedLast = 0;
    std::uint32_t m_outputWidth = 0;
    std::int32_t m_sourceRowLength = 0;
    double m_xStart = 0;
    double m_xStep = 0;
};

} // namespace Parvix
