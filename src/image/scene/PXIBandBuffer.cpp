/*
 * Holds an image region as one plane per band, rows of a plane a shared stride of samples apart,
 * either over the caller's planes or over zero-filled planes it allocates and owns. A
 * sub-rectangle view points into another buffer's planes without owning them, so those planes must
 * outlive it. Bands come in by copying from another buffer, optionally through a row-span mask, or
 * from packed planes, and go out as one interleaved block; fill writes one pixel everywhere.
 * BandRowTable keeps per-band tables of row pointers typed for 8-bit, 16-bit or float access, one
 * kind at a time.
 */
#include "image/scene/PXIBandBuffer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/scene/PXIRowSpanMask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Parvix {

// A stride of 0 packs rows at the width. Caller planes are used in place, one pointer per band;
// own planes get a stride of at least the width.
PXIBandBuffer::PXIBandBuffer(const PXIPixel& pixelProps, std::uint32_t width, std::uint32_t height,
                             void* const* planes, std::uint32_t stride)
    : m_pixelProps(pixelProps), m_width(width), m_height(height),
      m_stride(stride == 0 ? width : stride) {
    if (planes) {
        m_planes.assign(bandCount(), nullptr);
        for (std::uint16_t i = 0; i < bandCount(); ++i)
            m_planes[i] = static_cast<std::uint8_t*>(planes[i]);
    } else {
        m_stride = std::max(m_stride, width);
        allocatePlanes(height);
    }
}

// Caller planes start at column x of row y: x=10, y=2, stride 100 is 210 samples in, 420 bytes for
// a 2-byte band. Own planes ignore x and y and hold max(rows, height) rows.
PXIBandBuffer::PXIBandBuffer(const PXIPixel& pixelProps, std::uint32_t stride, std::uint32_t rows,
                             std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height, void* const* planes)
    : m_pixelProps(pixelProps), m_width(width), m_height(height), m_stride(stride) {
    if (planes) {
        m_planes.assign(bandCount(), nullptr);
        const std::size_t offset = std::size_t(x) + std::size_t(y) * stride;
        for (std::uint16_t i = 0; i < bandCount(); ++i)
            m_planes[i] = static_cast<std::uint8_t*>(planes[i]) + offset * sampleBytes(i);
    } else {
        m_stride = std::max(m_stride, width);
        allocatePlanes(std::max(rows, height));
    }
}

PXIBandBuffer::PXIBandBuffer(const PXIBandBuffer& other, std::uint32_t x, std::uint32_t y,
                             std::uint32_t width, std::uint32_t height)
    : m_pixelProps(other.m_pixelProps), m_stride(other.m_stride) {
    // Clamping keeps the view inside other: other width 100, x=90, width 20 gives width 10, and an
    // x past the edge gives width 0.
    x = std::min(x, other.m_width);
    y = std::min(y, other.m_height);
    m_width = std::min(width, other.m_width - x);
    m_height = std::min(height, other.m_height - y);
    m_planes.assign(bandCount(), nullptr);
    const std::size_t offset = std::size_t(x) + std::size_t(y) * m_stride;
    for (std::uint16_t i = 0; i < bandCount(); ++i)
        m_planes[i] = other.m_planes[i] + offset * sampleBytes(i);
}

void PXIBandBuffer::allocatePlanes(std::uint32_t rows) {
    // Counted in 64 bits so stride times rows cannot wrap; a plane over half the size_t range
    // throws NoMemory instead of allocating.
    const std::uint64_t samples = std::uint64_t(m_stride) * rows;
    m_planes.assign(bandCount(), nullptr);
    m_owned.reserve(bandCount());
    for (std::uint16_t i = 0; i < bandCount(); ++i) {
        const std::uint64_t bytes = samples * sampleBytes(i);
        if (bytes > std::numeric_limits<std::size_t>::max() / 2)
            throw PXUtilException(Status::NoMemory);
        // Zero-filled; at least one byte so every plane has an address of its own.
        std::unique_ptr<std::uint8_t[]> plane(
            new (std::nothrow) std::uint8_t[std::max<std::uint64_t>(bytes, 1)]());
        if (!plane)
            throw PXUtilException(Status::NoMemory);
        m_planes[i] = plane.get();
        // The plane's address stays put when the unique_ptr moves, so the pointer in m_planes
        // stays valid while m_owned holds the plane.
        m_owned.push_back(std::move(plane));
    }
}

int PXIBandBuffer::copyBand(std::uint16_t band, const PXIBandBuffer& source,
                            std::uint16_t sourceBand) {
    return copyBandMasked(band, source, sourceBand, nullptr);
}

int PXIBandBuffer::copyBandMasked(std::uint16_t band, const PXIBandBuffer& source,
                                  std::uint16_t sourceBand, const PXIRowSpanMask* mask) {
    // Callers check the bands first; a slip must not read or write past the planes.
    if (band >= bandCount() || sourceBand >= source.bandCount())
        return Status::InvalidArgument;
    // Rows are copied at this band's sample size: a narrower source would be read past its plane.
    if (source.sampleBytes(sourceBand) != sampleBytes(band))
        return Status::SampleTypesDiffer;
    // Only the rectangle both buffers cover is copied, each side walked with its own stride.
    const std::uint32_t width = std::min(m_width, source.m_width);
    const std::uint32_t height = std::min(m_height, source.m_height);
    const std::size_t size = sampleBytes(band);
    if (width == 0)
        return Status::Ok;
    for (std::uint32_t r = 0; r < height; ++r) {
        std::uint8_t* to = rowData(band, r);
        const std::uint8_t* from =
            source.m_planes[sourceBand] + std::size_t(r) * source.m_stride * size;
        if (!mask) {
            std::memcpy(to, from, std::size_t(width) * size);
            continue;
        }
        const PXIRowSpans* spans = mask->row(r);
        // A row without spans keeps its old samples.
        if (!spans)
            continue;
        for (const PXColumnSpan& span : spans->spans()) {
            // Span columns are clamped into the row: a span of -5 to 3 over width 2 copies columns
            // 0 and 1.
            const std::int64_t first = std::max<std::int64_t>(span.first, 0);
            const std::int64_t last = std::min<std::int64_t>(span.last, std::int64_t(width) - 1);
            if (first > last)
                continue;
            std::memcpy(to + first * size, from + first * size,
                        std::size_t(last - first + 1) * size);
        }
    }
    return Status::Ok;
}

void PXIBandBuffer::importPlanes(const void* const* sources) {
    for (std::uint16_t i = 0; i < bandCount(); ++i) {
        // Sources are packed, each row straight after the previous, while destination rows follow
        // this buffer's stride.
        const std::size_t rowBytes = std::size_t(m_width) * sampleBytes(i);
        const auto* from = static_cast<const std::uint8_t*>(sources[i]);
        for (std::uint32_t r = 0; r < m_height; ++r)
            std::memcpy(rowData(i, r), from + r * rowBytes, rowBytes);
    }
}

void PXIBandBuffer::zero() {
    // Only the first width samples of each row are cleared; stride padding keeps its bytes.
    for (std::uint16_t i = 0; i < bandCount(); ++i) {
        const std::size_t rowBytes = std::size_t(m_width) * sampleBytes(i);
        for (std::uint32_t r = 0; r < m_height; ++r)
            std::memset(rowData(i, r), 0, rowBytes);
    }
}

namespace {

template <class T>
void interleave(const PXIBandBuffer& buffer, T* out) {
    const std::uint16_t bands = buffer.bandCount();
    for (std::uint16_t i = 0; i < bands; ++i) {
        T* to = out + i;
        for (std::uint32_t r = 0; r < buffer.height(); ++r) {
            const auto* from = reinterpret_cast<const T*>(buffer.rowData(i, r));
            for (std::uint32_t c = 0; c < buffer.width(); ++c, to += bands)
                std::memcpy(to, from + c, sizeof(T));
        }
    }
}

} // namespace

int PXIBandBuffer::exportInterleaved(void* destination) const {
    if (bandCount() == 0)
        return Status::Ok;
    // The first band's size stands for all; 8-byte samples have no case below and return
    // UnsupportedSampleSize.
    const std::uint32_t size = sampleBytes(0);
    // Bands of mixed sizes would read past the smaller planes or write past the output.
    for (std::uint16_t i = 1; i < bandCount(); ++i) {
        if (sampleBytes(i) != size)
            return Status::UnsupportedSampleSize;
    }
    switch (size) {
    case 1:
        interleave(*this, static_cast<std::uint8_t*>(destination));
        return Status::Ok;
    case 2:
        interleave(*this, static_cast<std::uint16_t*>(destination));
        return Status::Ok;
    case 4:
        interleave(*this, static_cast<std::uint32_t*>(destination));
        return Status::Ok;
    default:
        return Status::UnsupportedSampleSize;
    }
}

int PXIBandBuffer::exportInterleaved(std::unique_ptr<std::uint8_t[]>& output) const {
    // The block is left uninitialised and reaches output only when the export succeeds; on failure
    // output is untouched.
    const std::uint64_t bytes = sampleCount() * m_pixelProps.bytesPerPixel();
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        return Status::NoMemory;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow)
                                              std::uint8_t[std::max<std::uint64_t>(bytes, 1)]);
    if (!block)
        return Status::NoMemory;
    const int status = exportInterleaved(block.get());
    if (status == Status::Ok)
        output = std::move(block);
    return status;
}

void PXIBandBuffer::fillBand(const PXIPixel& pixel, std::uint16_t band) {
    const std::uint32_t size = sampleBytes(band);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return;
    // The value's bytes are copied at this band's size with no conversion from the sample's own
    // type; one-byte samples fill a row with memset, wider ones column by column.
    const std::uint8_t* value = pixel.sample(sourceBandIndex(band)).valueData();
    for (std::uint32_t r = 0; r < m_height; ++r) {
        std::uint8_t* row = rowData(band, r);
        if (size == 1) {
            std::memset(row, *value, m_width);
            continue;
        }
        for (std::uint32_t c = 0; c < m_width; ++c)
            std::memcpy(row + std::size_t(c) * size, value, size);
    }
}

int PXIBandBuffer::fill(const PXIPixel& pixel) {
    // A non-zero status from checkBandSelection stops before any band is written.
    if (const int status = checkBandSelection(m_pixelProps, pixel))
        return status;
    for (std::uint16_t i = 0; i < bandCount(); ++i)
        fillBand(pixel, i);
    return Status::Ok;
}

// Value 10 with step 4 gives 12; a step of 0 or 1 returns value, and 0xFFFFFFFF with step 16 falls
// back to 0xFFFFFFF0.
std::uint32_t roundUpToMultiple(std::uint32_t value, std::uint32_t step) {
    if (step < 2)
        return value;
    const std::uint64_t rounded = (std::uint64_t(value) + step - 1) / step * step;
    // Values near 2^32 have no multiple inside 32 bits; the largest one below stands in.
    return rounded > 0xFFFFFFFFu ? value / step * step : static_cast<std::uint32_t>(rounded);
}

template <class T>
int BandRowTable::buildRows(std::vector<std::vector<T*>>& table) {
    // Clearing all three tables first leaves at most one kind built.
    release();
    const std::uint32_t height = m_buffer.height();
    // Heights of 0x40000000 or more are refused before any table is sized.
    if (std::uint64_t(height) * 4 > 0xFFFFFFFFu)
        return Status::RowTableNoMemory;
    const int status = statusOfVoid(
        [&] {
            table.resize(m_buffer.bandCount());
            for (std::uint16_t i = 0; i < m_buffer.bandCount(); ++i) {
                table[i].resize(height);
                for (std::uint32_t r = 0; r < height; ++r)
                    table[i][r] = reinterpret_cast<T*>(m_buffer.rowData(i, r));
            }
        },
        Status::RowTableNoMemory);
    // A failed build clears any partly filled table.
    if (status != Status::Ok)
        release();
    return status;
}

int BandRowTable::build() {
    return buildRows(m_rows8);
}
int BandRowTable::build16() {
    return buildRows(m_rows16);
}
int BandRowTable::buildFloat() {
    return buildRows(m_rowsFloat);
}

void BandRowTable::release() {
    m_rows8.clear();
    m_rows16.clear();
    m_rowsFloat.clear();
}

} // namespace Parvix
