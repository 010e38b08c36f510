#pragma once

#include "filters/resample/PXIResampler.h"

#include "core/PXNoMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

namespace Parvix::resample_internal {

// Rows are byte pointers into planes that may be any caller's memory: samples move through
// memcpy, which is exact and needs no alignment.
template <class T>
T load(const std::uint8_t* row, std::int64_t column) {
    T value;
    std::memcpy(&value, row + column * std::int64_t(sizeof(T)), sizeof(T));
    return value;
}

template <class T>
void store(std::uint8_t* row, std::uint32_t column, T value) {
    std::memcpy(row + std::size_t(column) * sizeof(T), &value, sizeof(T));
}

// Integer types keep the truncated value saturated to their range (their range is the kernels'
// clamp range; NaN gives 0); float types keep it rounded to their precision. Clamping before the
// truncating conversion gives what truncating and then saturating gives, in a form whole-row
// loops can vectorise.
template <class T>
T fromDouble(double value) {
    if constexpr (std::is_integral_v<T>) {
        constexpr double low = double(std::numeric_limits<T>::min());
        constexpr double high = double(std::numeric_limits<T>::max());
        const double v = value < low ? low : (value > high ? high : value);
        if (v != v)
            return T(0);
        if constexpr (sizeof(T) < 4 || std::is_same_v<T, std::int32_t>)
            return static_cast<T>(static_cast<std::int32_t>(v));
        else
            return static_cast<T>(static_cast<std::int64_t>(v));
    } else {
        return static_cast<T>(value);
    }
}

template <class T>
constexpr PXSampleType sampleTypeOf() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return PXSampleTypeUInt8;
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return PXSampleTypeSInt8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return PXSampleTypeUInt16;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return PXSampleTypeSInt16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return PXSampleTypeUInt32;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return PXSampleTypeSInt32;
    else if constexpr (std::is_same_v<T, float>)
        return PXSampleTypeFloat32;
    else {
        static_assert(std::is_same_v<T, double>);
        return PXSampleTypeFloat64;
    }
}

// Columns beyond the source repeat its first and last columns without limit.
inline std::int64_t clampColumn(std::int64_t column, std::int32_t rowLength) {
    return std::clamp<std::int64_t>(column, 0, std::max<std::int32_t>(rowLength - 1, 0));
}

// The source columns each destination sample of a row reads (Taps of them, from trunc(x) + first
// on, clamped into the source) and the sample's fraction. They are the same in every row of a
// call, so they are worked out once per call, from positions accumulated by addition exactly as
// a walk along the row accumulates them.
template <int Taps>
class ColumnTaps {
public:
    void build(double xStart, double xStep, std::uint32_t count, std::int32_t rowLength,
               std::int32_t first) {
        throwingNoMemory([&] {
            m_columns.resize(std::size_t(count) * Taps);
            m_fractions.resize(count);
        });
        m_whole = true;
        double x = xStart;
        for (std::uint32_t i = 0; i < count; ++i, x += xStep) {
            const auto c = static_cast<std::int32_t>(x);
            const double dx = x - c;
            m_fractions[i] = dx;
            m_whole = m_whole && dx == 0;
            for (int k = 0; k < Taps; ++k)
                m_columns[std::size_t(i) * Taps + std::size_t(k)] =
                    static_cast<std::int32_t>(clampColumn(std::int64_t(c) + first + k, rowLength));
        }
    }

    // Tap k of sample i is columns()[i * Taps + k].
    const std::int32_t* columns() const { return m_columns.data(); }
    const double* fractions() const { return m_fractions.data(); }
    // Whether every position is a whole column (every fraction zero).
    bool whole() const { return m_whole; }

private:
    std::vector<std::int32_t> m_columns;
    std::vector<double> m_fractions;
    bool m_whole = true;
};

// Sample i of `destination` is tap `tap` of sample i of `source`, unchanged.
template <class T, int Taps>
void gatherRow(std::uint8_t* destination, const std::uint8_t* source, const ColumnTaps<Taps>& taps,
               int tap, std::uint32_t count) {
    const std::int32_t* columns = taps.columns() + tap;
    for (std::uint32_t i = 0; i < count; ++i)
        store<T>(destination, i, load<T>(source, columns[std::size_t(i) * Taps]));
}

// The horizontal pass over a row of integer samples at whole positions: each kernel's value at a
// zero fraction is its tap at c (every other term is 0 times a finite difference), so the pass is
// those samples. False, with nothing written, for other positions or float samples.
template <class T, int Taps>
bool copiedPass(const std::uint8_t* row, const ColumnTaps<Taps>& taps, int tap, std::uint32_t count,
                double* out) {
    if constexpr (std::is_integral_v<T>) {
        if (taps.whole()) {
            const std::int32_t* columns = taps.columns() + tap;
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = load<T>(row, columns[std::size_t(i) * Taps]);
            return true;
        }
    }
    return false;
}

// The results of the horizontal pass over source rows, kept while destination rows still need
// them: rows close together share source rows, so each row is passed over once rather than once
// per destination row that reaches it. Entries are keyed by the row's start and hold only for
// one call, since the planes may change between calls.
template <int Slots>
class RowPasses {
public:
    void reset(std::uint32_t width) {
        throwingNoMemory([&] {
            for (std::vector<double>& values : m_values)
                values.resize(width);
        });
        std::fill(std::begin(m_keys), std::end(m_keys), nullptr);
    }

    // The pass over `row`, made by pass(row, values) when not kept; the slot it takes is one
    // whose row is none of `wanted`, the rows the current destination row reads.
    template <class Pass>
    const double* of(const std::uint8_t* row, const std::uint8_t* const (&wanted)[Slots],
                     Pass&& pass) {
        for (int s = 0; s < Slots; ++s)
            if (m_keys[s] == row)
                return m_values[s].data();
        int slot = 0;
        while (std::find(std::begin(wanted), std::end(wanted), m_keys[slot]) != std::end(wanted))
            ++slot;
        m_keys[slot] = row;
        pass(row, m_values[slot].data());
        return m_values[slot].data();
    }

private:
    const std::uint8_t* m_keys[Slots] = {};
    std::vector<double> m_values[Slots];
};

// One template per kernel over the sample type T; Calc is the type of every position and every
// step of the kernel arithmetic. Each produces a destination row as the walk along it defines
// it: x advances by one addition per sample and is split by truncation toward zero into column c
// and fraction dx. The filters run separably (a horizontal pass per source row, kept for the
// destination rows that share it, then a vertical pass) with the very operations of that walk,
// so every result is the same to the bit. For integer samples a zero fraction adds exactly
// nothing (0 times a finite difference), which lets those rows skip work without changing a bit;
// float samples may be infinite or signed zeros, so they always take the full arithmetic.
template <class T, class Calc>
class NearestNeighbor final : public PXIResampler {
public:
    NearestNeighbor() : PXIResampler(sampleTypeOf<T>(), 0, 0) {}

private:
    void beginRows(const IntRect& destRect, const IntRect& srcRect, double xStart, double yStart,
                   double xStep, double yStep) override {
        m_copies = xStep == 1 && std::trunc(xStart) == xStart;
        if (!m_copies)
            m_taps.build(xStart, xStep, static_cast<std::uint32_t>(destRect.width()),
                         static_cast<std::int32_t>(srcRect.width()), 0);
        PXIResampler::beginRows(destRect, srcRect, xStart, yStart, xStep, yStep);
    }

    void interpolateRow(std::uint8_t* destination, std::int32_t row, double) override {
        const std::uint8_t* source = sourceRow(row);
        if (m_copies)
            copyRow(destination, source, sourceRowLength());
        else
            gatherRow<T>(destination, source, m_taps, 0, outputWidth());
    }

    // At scale 1 from a whole column, sample i is column start + i exactly (the positions are
    // integers, so their sums are exact): the columns inside the source are one run, and those
    // beyond either end repeat its edge sample.
    void copyRow(std::uint8_t* destination, const std::uint8_t* source, std::int32_t length) {
        const auto start = static_cast<std::int64_t>(xStart());
        const std::int64_t width = outputWidth();
        const std::int64_t last = std::max<std::int32_t>(length - 1, 0);
        const std::int64_t before = std::clamp<std::int64_t>(-start, 0, width);
        const std::int64_t inside = std::clamp<std::int64_t>(last - start + 1, before, width);
        const T first = load<T>(source, 0);
        for (std::int64_t i = 0; i < before; ++i)
            store<T>(destination, std::uint32_t(i), first);
        std::memcpy(destination + before * std::int64_t(sizeof(T)),
                    source + (start + before) * std::int64_t(sizeof(T)),
                    std::size_t(inside - before) * sizeof(T));
        const T end = load<T>(source, last);
        for (std::int64_t i = inside; i < width; ++i)
            store<T>(destination, std::uint32_t(i), end);
    }

    bool m_copies = false;
    ColumnTaps<1> m_taps;
};

template <class T, class Calc>
class BiLinear final : public PXIResampler {
public:
    BiLinear() : PXIResampler(sampleTypeOf<T>(), 0, 1) {}

private:
    void beginRows(const IntRect& destRect, const IntRect& srcRect, double xStart, double yStart,
                   double xStep, double yStep) override {
        const auto width = static_cast<std::uint32_t>(destRect.width());
        m_taps.build(xStart, xStep, width, static_cast<std::int32_t>(srcRect.width()), 0);
        m_passes.reset(width);
        PXIResampler::beginRows(destRect, srcRect, xStart, yStart, xStep, yStep);
    }

    void interpolateRow(std::uint8_t* destination, std::int32_t row, double rowFraction) override {
        const std::uint8_t* upper = sourceRow(row);
        const std::uint8_t* lower = sourceRow(std::int64_t(row) + 1);
        const std::uint32_t width = outputWidth();
        const std::uint8_t* const wanted[2] = {upper, lower};
        const auto pass = [this](const std::uint8_t* r, double* out) { horizontal(r, out); };
        const Calc t = rowFraction;
        if constexpr (std::is_integral_v<T>) {
            // top + 0 * (bottom - top) is top.
            if (t == 0) {
                if (m_taps.whole()) {
                    gatherRow<T>(destination, upper, m_taps, 0, width);
                    return;
                }
                const double* top = m_passes.of(upper, wanted, pass);
                for (std::uint32_t i = 0; i < width; ++i)
                    store<T>(destination, i, fromDouble<T>(top[i]));
                return;
            }
        }
        const double* top = m_passes.of(upper, wanted, pass);
        const double* bottom = m_passes.of(lower, wanted, pass);
        for (std::uint32_t i = 0; i < width; ++i)
            store<T>(destination, i, fromDouble<T>(top[i] + t * (bottom[i] - top[i])));
    }

    // Each sample's a + dx * (b - a) along one source row.
    void horizontal(const std::uint8_t* row, double* out) const {
        const std::uint32_t width = outputWidth();
        if (copiedPass<T>(row, m_taps, 0, width, out))
            return;
        const std::int32_t* columns = m_taps.columns();
        const double* fractions = m_taps.fractions();
        for (std::uint32_t i = 0; i < width; ++i) {
            const Calc a = load<T>(row, columns[2 * std::size_t(i)]);
            const Calc b = load<T>(row, columns[2 * std::size_t(i) + 1]);
            out[i] = a + fractions[i] * (b - a);
        }
    }

    ColumnTaps<2> m_taps;
    RowPasses<2> m_passes;
};

// Cubic convolution with kernel parameter a = -1 over values at offsets -1, 0, +1 and +2.
template <class Calc>
Calc cubic(Calc p0, Calc p1, Calc p2, Calc p3, Calc s) {
    return p1 + s * (p2 - p0 + s * (2 * p0 - 2 * p1 + p2 - p3 + s * (p3 - p2 + p1 - p0)));
}

template <class T, class Calc>
class BiCubic final : public PXIResampler {
public:
    BiCubic(Calc clampMinimum, Calc clampMaximum)
        : PXIResampler(sampleTypeOf<T>(), -1, 2), m_clampMinimum(clampMinimum),
          m_clampMaximum(clampMaximum) {}

private:
    void beginRows(const IntRect& destRect, const IntRect& srcRect, double xStart, double yStart,
                   double xStep, double yStep) override {
        const auto width = static_cast<std::uint32_t>(destRect.width());
        m_taps.build(xStart, xStep, width, static_cast<std::int32_t>(srcRect.width()), -1);
        m_passes.reset(width);
        PXIResampler::beginRows(destRect, srcRect, xStart, yStart, xStep, yStep);
    }

    void interpolateRow(std::uint8_t* destination, std::int32_t row, double rowFraction) override {
        const std::uint8_t* const rows[4] = {sourceRow(std::int64_t(row) - 1), sourceRow(row),
                                             sourceRow(std::int64_t(row) + 1),
                                             sourceRow(std::int64_t(row) + 2)};
        const std::uint32_t width = outputWidth();
        const auto pass = [this](const std::uint8_t* r, double* out) { horizontal(r, out); };
        const Calc t = rowFraction;
        if constexpr (std::is_integral_v<T>) {
            // cubic(p0, p1, p2, p3, 0) is p1: the row at k alone, clamped.
            if (t == 0) {
                if (m_taps.whole()) {
                    gatherRow<T>(destination, rows[1], m_taps, 1, width);
                    return;
                }
                const double* across = m_passes.of(rows[1], rows, pass);
                for (std::uint32_t i = 0; i < width; ++i)
                    store<T>(destination, i, clamped(across[i]));
                return;
            }
        }
        const double* across[4];
        for (int r = 0; r < 4; ++r)
            across[r] = m_passes.of(rows[r], rows, pass);
        for (std::uint32_t i = 0; i < width; ++i)
            store<T>(
                destination, i,
                clamped(cubic<Calc>(across[0][i], across[1][i], across[2][i], across[3][i], t)));
    }

    T clamped(Calc v) const {
        v = std::min(v, m_clampMaximum);
        if (v < m_clampMinimum)
            v = m_clampMinimum;
        return fromDouble<T>(v);
    }

    // Each sample's cubic along one source row, over columns c - 1 to c + 2.
    void horizontal(const std::uint8_t* row, double* out) const {
        const std::uint32_t width = outputWidth();
        if (copiedPass<T>(row, m_taps, 1, width, out))
            return;
        const std::int32_t* columns = m_taps.columns();
        const double* fractions = m_taps.fractions();
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::int32_t* c = columns + 4 * std::size_t(i);
            out[i] = cubic<Calc>(load<T>(row, c[0]), load<T>(row, c[1]), load<T>(row, c[2]),
                                 load<T>(row, c[3]), fractions[i]);
        }
    }

    Calc m_clampMinimum;
    Calc m_clampMaximum;
    ColumnTaps<4> m_taps;
    RowPasses<4> m_passes;
};

} // namespace Parvix::resample_internal
