#pragma once

#include "core/IntRect.h"
#include "wavix/wavelet/BandLineSource.h"
#include "wavix/wavelet/PipeSeg.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// The synthesis steps of one scene, finest first, pulled row by row: each step asks the next
// coarser one for a row only when its own line needs it, so every band line is read once and
// each resolution keeps a few rows of the scene's width.
class Pipe {
public:
    // rect is the scene at its level (inside width x height); steps n is the scene's
    // resolution and skipped s the levels above it (n + s is the image's level count, s < 0 a
    // magnification beyond the image). 2009 when the level is 2 samples or less wide or tall,
    // no component is selected or rect leaves the level; 2012 on no memory.
    [[nodiscard]] static int createMultiLevel(const IntRect& rect, int steps, int skipped,
                                              std::int64_t width, std::int64_t height,
                                              int components, BandLineSource& source,
                                              std::unique_ptr<Pipe>& out);
    // Resolution 0: band 0 plus band 1 when the image has a level.
    [[nodiscard]] static int createSingleLevel(const IntRect& rect, int skipped, std::int64_t width,
                                               std::int64_t height, int components,
                                               BandLineSource& source, std::unique_ptr<Pipe>& out);
    virtual ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Writes the next row of the scene, rect's width per component, into rows[c].
    [[nodiscard]] int run(std::int32_t* const* rows);

    // Only the factories make pipes.
    class Key {
        friend class Pipe;
        Key() = default;
    };
    Pipe(Key, const IntRect& rect, int steps, int skipped, int components, BandLineSource& source);

private:
    [[nodiscard]] static int checkScene(const IntRect& rect, std::int64_t width,
                                        std::int64_t height, int components);
    [[nodiscard]] int addCorrectionBand(std::int32_t* const* rows);
    // Adds (or, first, sets) band line m_nextRow of `band` over rect's columns.
    [[nodiscard]] int addBand(int band, bool set, std::int32_t* const* rows);

    IntRect m_rect;
    int m_steps;
    int m_skipped;
    int m_components;
    BandLineSource& m_source;
    std::vector<std::unique_ptr<PipeSeg>> m_segments; // [0] the finest
    std::vector<const std::int32_t*> m_pointers;
    std::int64_t m_nextRow;
};

} // namespace Parvix
