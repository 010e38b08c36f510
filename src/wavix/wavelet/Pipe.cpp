/*
 * Synthesises a rectangle of a wavelet image one row at a time. A single-level pipe copies band 0
 * into the caller's rows and, when skipped is positive, adds band 1 on top; a multi-level pipe
 * pulls each row from a chain of PipeSeg stages, finest first, each linked to its coarser
 * neighbour, then adds the level's correction band when skipped is positive. Each run call yields
 * the next row, from rect.y0 through rect.y1, and run fails once the last row is out.
 */
#include "wavix/wavelet/Pipe.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wavelet/Lifting53.h"

#include <algorithm>

namespace Parvix {

Pipe::Pipe(Key, const IntRect& rect, int steps, int skipped, int components, BandLineSource& source)
    : m_rect(rect), m_steps(steps), m_skipped(skipped), m_components(components), m_source(source),
      m_pointers(static_cast<std::size_t>(components)), m_nextRow(rect.y0) {}

Pipe::~Pipe() = default;

int Pipe::checkScene(const IntRect& rect, std::int64_t width, std::int64_t height, int components) {
    // x1 and y1 are the rect's last column and row and must lie inside the image; images of two or
    // fewer columns or rows are refused.
    if (width <= 2 || height <= 2 || components < 1 || rect.isEmpty() || rect.x0 < 0 ||
        rect.y0 < 0 || rect.x1 >= width || rect.y1 >= height)
        return Status::WX3NotFound;
    return Status::Ok;
}

int Pipe::createMultiLevel(const IntRect& rect, int steps, int skipped, std::int64_t width,
                           std::int64_t height, int components, BandLineSource& source,
                           std::unique_ptr<Pipe>& out) {
    out.reset();
    if (int status = checkScene(rect, width, height, components); status != Status::Ok)
        return status;
    if (steps < 1 || steps > 64)
        return Status::WX3NotFound;
    return statusOf(
        [&] {
            auto pipe = std::make_unique<Pipe>(Key(), rect, steps, skipped, components, source);
            std::vector<PipeSegExtent> extents;
            std::vector<std::int64_t> firstRows;
            // extents[0] covers the full-resolution columns; each later entry is one level
            // coarser.
            extents.push_back(PipeSegExtent::of(width, height, rect.x0, rect.x1));
            firstRows.push_back(rect.y0);
            for (int i = 1; i < steps; ++i) {
                extents.push_back(extents.back().coarser());
                // Each coarser level starts at half the row, rounded down: y0 = 13 with three
                // steps gives first rows 13, 6 and 3.
                firstRows.push_back(firstRows.back() / 2);
            }
            const int levels = steps + skipped;
            std::vector<std::unique_ptr<PipeSeg>> coarsestFirst;
            PipeSeg* coarser = nullptr;
            // Built coarsest first so each segment can be handed its already built coarser
            // neighbour; i = steps - 1 is step 1, and i = 0 is the finest step.
            for (int i = steps - 1; i >= 0; --i) {
                const int step = steps - i;
                coarsestFirst.push_back(
                    std::make_unique<PipeSeg>(step, extents[static_cast<std::size_t>(i)],
                                              firstRows[static_cast<std::size_t>(i)], components,
                                              step <= levels, coarser, source));
                coarser = coarsestFirst.back().get();
            }
            // Reversed so front() is the finest segment, the one run asks for rows.
            std::reverse(coarsestFirst.begin(), coarsestFirst.end());
            pipe->m_segments = std::move(coarsestFirst);
            out = std::move(pipe);
            return Status::Ok;
        },
        Status::WX3NoMemory);
}

int Pipe::createSingleLevel(const IntRect& rect, int skipped, std::int64_t width,
                            std::int64_t height, int components, BandLineSource& source,
                            std::unique_ptr<Pipe>& out) {
    out.reset();
    if (int status = checkScene(rect, width, height, components); status != Status::Ok)
        return status;
    return statusOfVoid(
        [&] { out = std::make_unique<Pipe>(Key(), rect, 0, skipped, components, source); },
        Status::WX3NoMemory);
}

int Pipe::run(std::int32_t* const* rows) {
    // Once y1 has been produced, run fails without touching rows.
    if (m_nextRow > m_rect.y1)
        return Status::WX3NotFound;
    if (m_steps == 0) {
        if (int status = addBand(0, true, rows); status != Status::Ok)
            return status;
        if (m_skipped > 0) {
            if (int status = addBand(1, false, rows); status != Status::Ok)
                return status;
        }
    } else {
        // The finest segment pulls what it needs from the coarser ones and points m_pointers at
        // its row.
        if (int status = m_segments.front()->nextRow(m_pointers.data()); status != Status::Ok)
            return status;
        const auto width = static_cast<std::size_t>(m_rect.width());
        for (int c = 0; c < m_components; ++c)
            std::copy_n(m_pointers[static_cast<std::size_t>(c)], width, rows[c]);
        if (m_skipped > 0) {
            if (int status = addCorrectionBand(rows); status != Status::Ok)
                return status;
        }
    }
    // Advanced only after full success, so a failed call leaves the same row for the next one.
    ++m_nextRow;
    return Status::Ok;
}

int Pipe::addCorrectionBand(std::int32_t* const* rows) {
    // Stopping above full resolution: the level's own correction band completes it.
    return addBand(4 * m_steps + 1, false, rows);
}

int Pipe::addBand(int band, bool set, std::int32_t* const* rows) {
    // Cleared so a band the source leaves alone reads as missing.
    for (const std::int32_t*& pointer : m_pointers)
        pointer = nullptr;
    if (int status = m_source.bandLines(band, m_nextRow, m_rect.x0, m_rect.x1, m_pointers.data());
        status != Status::Ok)
        return status;
    const std::int64_t width = m_rect.width();
    for (int c = 0; c < m_components; ++c) {
        std::int32_t* dst = rows[c];
        const std::int32_t* src = m_pointers[static_cast<std::size_t>(c)];
        if (src == nullptr) {
            // A missing band zeroes the row when setting and leaves it unchanged when adding.
            if (set)
                std::fill_n(dst, width, 0);
        } else if (set) {
            std::copy_n(src, width, dst);
        } else {
            for (std::int64_t x = 0; x < width; ++x)
                dst[x] = lifting53::saturate(std::int64_t(dst[x]) + src[x]);
        }
    }
    return Status::Ok;
}

} // namespace Parvix
