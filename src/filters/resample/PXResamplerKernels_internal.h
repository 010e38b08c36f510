#pragma once

#include "filters/resample/PXIResampler.h"

#include "core/PXSaturate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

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

// Integer types keep the truncated value (their range is the kernels' clamp range); float types
// keep it rounded to their precision.
template <class T>
T fromDouble(double value) {
    if constexpr (std::is_integral_v<T>)
        return saturatingCast<T>(value);
    else
        return static_cast<T>(value);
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

// One template per kernel over the sample type T; Calc is the type of every position and every
// step of the kernel arithmetic. Each walks one destination row: x advances by one addition per
// sample and is split by truncation toward zero into column c and fraction dx.
template <class T, class Calc>
class NearestNeighbor final : public PXIResampler {
public:
    NearestNeighbor() : PXIResampler(sampleTypeOf<T>(), 0, 0) {}

private:
    void interpolateRow(std::uint8_t* destination, std::int32_t row, double) override {
        const std::uint8_t* source = sourceRow(row);
        const std::int32_t length = sourceRowLength();
        if (xStep() == 1 && std::trunc(xStart()) == xStart()) {
            copyRow(destination, source, length);
            return;
        }
        Calc x = xStart();
        for (std::uint32_t i = 0; i < outputWidth(); ++i, x += xStep()) {
            const auto c = static_cast<std::int32_t>(x);
            store<T>(destination, i, load<T>(source, clampColumn(c, length)));
        }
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
};

template <class T, class Calc>
class BiLinear final : public PXIResampler {
public:
    BiLinear() : PXIResampler(sampleTypeOf<T>(), 0, 1) {}

private:
    void interpolateRow(std::uint8_t* destination, std::int32_t row, double rowFraction) override {
        const std::uint8_t* upper = sourceRow(row);
        const std::uint8_t* lower = sourceRow(std::int64_t(row) + 1);
        const std::int32_t length = sourceRowLength();
        const Calc t = rowFraction;
        Calc x = xStart();
        for (std::uint32_t i = 0; i < outputWidth(); ++i, x += xStep()) {
            const auto c = static_cast<std::int32_t>(x);
            const Calc dx = x - c;
            const std::int64_t left = clampColumn(c, length);
            const std::int64_t right = clampColumn(std::int64_t(c) + 1, length);
            const Calc a = load<T>(upper, left), b = load<T>(upper, right);
            const Calc p = load<T>(lower, left), q = load<T>(lower, right);
            const Calc top = a + dx * (b - a);
            const Calc bottom = p + dx * (q - p);
            store<T>(destination, i, fromDouble<T>(top + t * (bottom - top)));
        }
    }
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
    void interpolateRow(std::uint8_t* destination, std::int32_t row, double rowFraction) override {
        const std::uint8_t* rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = sourceRow(std::int64_t(row) - 1 + r);
        const std::int32_t length = sourceRowLength();
        const Calc t = rowFraction;
        Calc x = xStart();
        for (std::uint32_t i = 0; i < outputWidth(); ++i, x += xStep()) {
            const auto c = static_cast<std::int32_t>(x);
            const Calc dx = x - c;
            std::int64_t columns[4];
            for (int k = 0; k < 4; ++k)
                columns[k] = clampColumn(std::int64_t(c) - 1 + k, length);
            Calc across[4];
            for (int r = 0; r < 4; ++r)
                across[r] =
                    cubic<Calc>(load<T>(rows[r], columns[0]), load<T>(rows[r], columns[1]),
                                load<T>(rows[r], columns[2]), load<T>(rows[r], columns[3]), dx);
            Calc v = cubic<Calc>(across[0], across[1], across[2], across[3], t);
            v = std::min(v, m_clampMaximum);
            if (v < m_clampMinimum)
                v = m_clampMinimum;
            store<T>(destination, i, fromDouble<T>(v));
        }
    }

    Calc m_clampMinimum;
    Calc m_clampMaximum;
};

} // namespace Parvix::resample_internal
