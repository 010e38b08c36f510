#pragma once

#include "image/pixel/PXIPixel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIMaskSource;
class PXIRowSpanMask;
class PXISceneRect;

// The pixels of a scene or of one strip of it: one plane per band, each a grid of samples of the
// band's type in machine byte order, rows `rowStride` samples apart. A buffer owns its planes or
// is a window on planes that belong to someone else (a caller's memory or another buffer): a
// read writes each strip straight into its place in the scene buffer through such a window. A
// window must not outlive what it looks into.
class PXIBandBuffer {
public:
    // Owned, zero-filled planes of stride x height samples when `planes` is null (stride 0 means
    // the width; a stride below the width is raised to it so rows cannot overrun the plane);
    // otherwise the caller's planes as they are. Throws PXUtilException(Status::NoMemory) without
    // memory.
    PXIBandBuffer(const PXIPixel& pixelProps, std::uint32_t width, std::uint32_t height,
                  void* const* planes = nullptr, std::uint32_t stride = 0);
    // A width x height window at sample (x, y) of the caller's planes of that stride. Without
    // planes: owned, zero-filled planes of stride x rows samples (x and y are then ignored).
    PXIBandBuffer(const PXIPixel& pixelProps, std::uint32_t stride, std::uint32_t rows,
                  std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                  void* const* planes);
    // A window inside `other` at (x, y). It is cut to the other buffer's extent, so a caller's
    // mistake cannot make it reach outside the planes.
    PXIBandBuffer(const PXIBandBuffer& other, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height);

    PXIBandBuffer(const PXIBandBuffer&) = delete;
    PXIBandBuffer& operator=(const PXIBandBuffer&) = delete;

    std::uint16_t bandCount() const { return m_pixelProps.numBands(); }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint32_t rowStride() const { return m_stride; }
    const PXIPixel& pixelProps() const { return m_pixelProps; }
    std::uint64_t sampleCount() const { return std::uint64_t(m_width) * m_height; }
    bool ownsPlanes() const { return !m_owned.empty(); }

    // The first sample (column 0, row 0) of band i.
    std::uint8_t* bandData(std::uint16_t band) const { return m_planes[band]; }
    std::uint32_t sampleBytes(std::uint16_t band) const {
        return m_pixelProps.sample(band).numBytes();
    }
    // Which band of the stage plane i holds.
    std::uint16_t sourceBandIndex(std::uint16_t band) const {
        return m_pixelProps.sample(band).bandIndex();
    }
    // Start of row r of band i.
    std::uint8_t* rowData(std::uint16_t band, std::uint32_t row) const {
        return m_planes[band] + std::size_t(row) * m_stride * sampleBytes(band);
    }

    // Band j of `source` into band i over the common width and height, row by row; with a mask
    // only the spans of each row (clipped to the common width). Status::SampleTypesDiffer, and
    // nothing copied, when the two bands' samples differ in size; the caller matches the types.
    // Status::InvalidArgument, nothing copied, for a band either buffer lacks.
    [[nodiscard]] int copyBand(std::uint16_t band, const PXIBandBuffer& source,
                               std::uint16_t sourceBand);
    [[nodiscard]] int copyBandMasked(std::uint16_t band, const PXIBandBuffer& source,
                                     std::uint16_t sourceBand, const PXIRowSpanMask* mask);
    // The pixels of `source` the mask selects (all without one) onto this buffer over the common
    // rectangle: copied band by band, or with alpha compositing on and an alpha band on either
    // side blended source over destination. The pixels must agree apart from alpha (their
    // check's status); Status::UnsupportedSampleSize for a blend of a sample type outside 1 to 8
    // or of buffers whose types differ; Status::NoMemory when temporaries cannot be had (nothing
    // is then written).
    [[nodiscard]] int compositeMasked(const PXIRowSpanMask* mask, const PXIBandBuffer& source,
                                      bool alphaCompositing);
    // Lays `source`, read for `scene`, over this buffer: which source pixels count is decided
    // by merge mode (0 every valid source pixel, 1 a per-pixel choice with a tolerance scaled by
    // the scene's magnification, 2 the mask source's selection) from alpha or the no-data pixels,
    // then compositeMasked applies them. The destination changes only in that last step.
    [[nodiscard]] int mergeFrom(int mergeMode, const PXIBandBuffer& source,
                                const PXIPixel* sourceNoData, const PXIPixel* destinationNoData,
                                PXIMaskSource* maskSource, const PXISceneRect& scene,
                                double tolerance, bool alphaCompositing);
    // The source pixels merge modes 0 and 1 take, into `mask`.
    [[nodiscard]] static int buildMergeMask(int mergeMode, double magnification, double tolerance,
                                            bool alphaCompositing, const PXIBandBuffer& destination,
                                            const PXIPixel* destinationNoData,
                                            const PXIBandBuffer& source,
                                            const PXIPixel* sourceNoData, PXIRowSpanMask& mask);

    // Each source holds width x height samples of its band, packed row after row.
    void importPlanes(const void* const* sources);
    void zero();

    // Pixel-interleaved, packed: sample (c, r) of band i goes to element (r x width + c) x bands
    // + i. All bands must share one sample size of 1, 2 or 4 bytes, else
    // Status::UnsupportedSampleSize and nothing is written. `destination` holds width x height x
    // bytesPerPixel bytes.
    [[nodiscard]] int exportInterleaved(void* destination) const;
    // The same into a new block of width x height x bytesPerPixel bytes;
    // Status::NoMemory without memory.
    [[nodiscard]] int exportInterleaved(std::unique_ptr<std::uint8_t[]>& output) const;

    // Plane i takes the pixel's sample at index sourceBandIndex(i); the caller makes sure the
    // pixel has it (fill checks).
    void fillBand(const PXIPixel& pixel, std::uint16_t band);
    // Status::BandCountsDiffer or Status::SampleTypesDiffer when the pixel does not hold every
    // band this buffer selects; else fills.
    [[nodiscard]] int fill(const PXIPixel& pixel);

private:
    void allocatePlanes(std::uint32_t rows);

    PXIPixel m_pixelProps;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_stride = 0;
    std::vector<std::uint8_t*> m_planes;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_owned;
};

// value itself when step is below 2, else the smallest multiple of step not below value.
std::uint32_t roundUpToMultiple(std::uint32_t value, std::uint32_t step);

// Row starts of every band of a buffer, for decoders that write through row pointers. Build
// the kind that matches the sample size; row j of a band is row j - 1 plus one stride.
class BandRowTable {
public:
    explicit BandRowTable(const PXIBandBuffer& buffer) : m_buffer(buffer) {}

    // Status::RowTableNoMemory when the table cannot be made.
    [[nodiscard]] int build();
    [[nodiscard]] int build16();
    [[nodiscard]] int buildFloat();
    void release();

    std::uint8_t* const* rows(std::uint16_t band) const { return m_rows8[band].data(); }
    std::uint16_t* const* rows16(std::uint16_t band) const { return m_rows16[band].data(); }
    float* const* rowsFloat(std::uint16_t band) const { return m_rowsFloat[band].data(); }

private:
    template <class T>
    [[nodiscard]] int buildRows(std::vector<std::vector<T*>>& table);

    const PXIBandBuffer& m_buffer;
    std::vector<std::vector<std::uint8_t*>> m_rows8;
    std::vector<std::vector<std::uint16_t*>> m_rows16;
    std::vector<std::vector<float*>> m_rowsFloat;
};

} // namespace Parvix
