/*
 * Stores one band's sample: its band index, channel, type, significant bits and value bytes in
 * m_value. visitType turns the runtime PXSampleType into a C++ value type, and load and store move
 * bytes through memcpy, so m_value needs no alignment for that type. Each typed operation goes
 * through visitType and does nothing, or yields false or NaN, for a type it does not know. The
 * fixed-type accessors read and write m_value as their own type whatever m_type says.
 */
#include "image/pixel/PXISample.h"

#include "core/PXSaturate.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Parvix {

// Conversions between double and float rely on IEEE semantics (infinities, round to nearest).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

// Calls `f` with a value of the C++ type that stands for `type`; false for an unknown type.
template <class F>
bool visitType(PXSampleType type, F&& f) {
    switch (type) {
    case PXSampleTypeUInt8:
        f(std::uint8_t{});
        return true;
    case PXSampleTypeSInt8:
        f(std::int8_t{});
        return true;
    case PXSampleTypeUInt16:
        f(std::uint16_t{});
        return true;
    case PXSampleTypeSInt16:
        f(std::int16_t{});
        return true;
    case PXSampleTypeUInt32:
        f(std::uint32_t{});
        return true;
    case PXSampleTypeSInt32:
        f(std::int32_t{});
        return true;
    case PXSampleTypeFloat32:
        f(float{});
        return true;
    case PXSampleTypeFloat64:
        f(double{});
        return true;
    default:
        return false;
    }
}

template <class T>
T load(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
void store(std::uint8_t* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

template <class T>
constexpr T minimumOf() {
    // Float samples run from 0 to 1 here, so setToMaximum gives a float band 1.0 rather than the
    // type's largest value; integers use their full range, for example -128 to 127 for SInt8.
    if constexpr (std::is_floating_point_v<T>)
        return T(0);
    else
        return std::numeric_limits<T>::min();
}

template <class T>
constexpr T maximumOf() {
    if constexpr (std::is_floating_point_v<T>)
        return T(1);
    else
        return std::numeric_limits<T>::max();
}

template <class T>
T convertFromDouble(double value) {
    // Double to float rounds to nearest and overflows to an infinity, which the IEEE assertion
    // above guarantees; integer types go through saturatingCast instead of a plain cast.
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(value);
    else
        return saturatingCast<T>(value);
}

} // namespace

PXISample::PXISample(std::uint16_t bandIndex, PXSampleChannel channel, PXSampleType type,
                     const void* value)
    : m_bandIndex(bandIndex), m_type(type), m_channel(channel), m_numBytes(sampleTypeBytes(type)),
      m_bits(8 * m_numBytes) {
    if (value)
        setValueBytes(value);
}

void PXISample::setBits(std::uint32_t bits) {
    const std::uint32_t width = 8 * m_numBytes;
    // Clamps the bit count to between 1 and the type's width: for UInt16, 0 becomes 1, 12 stays 12
    // and 40 becomes 16.
    if (bits <= 1)
        m_bits = 1;
    else if (bits >= width)
        m_bits = width;
    else
        m_bits = bits;
}

bool PXISample::isMinimum() const {
    bool result = false;
    // Starts false, so a sample of an unknown type is never at its minimum or maximum.
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        result = load<T>(m_value) == minimumOf<T>();
    });
    return result;
}

bool PXISample::isMaximum() const {
    bool result = false;
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        result = load<T>(m_value) == maximumOf<T>();
    });
    return result;
}

void PXISample::setToMinimum() {
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        store(m_value, minimumOf<T>());
    });
}

void PXISample::setToMaximum() {
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        store(m_value, maximumOf<T>());
    });
}

void PXISample::takeMinimum(const PXISample& other) {
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        // `other` is read as this sample's type, so the two must share it. A NaN on either side
        // compares false, so a NaN is never taken and a NaN here is never replaced. The whole
        // m_value buffer is copied, not just the type's bytes.
        if (load<T>(other.m_value) < load<T>(m_value))
            std::memcpy(m_value, other.m_value, sizeof m_value);
    });
}

void PXISample::takeMaximum(const PXISample& other) {
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        if (load<T>(other.m_value) > load<T>(m_value))
            std::memcpy(m_value, other.m_value, sizeof m_value);
    });
}

void PXISample::setUInt8Value(std::uint8_t value) {
    store(m_value, value);
}

// Reads the first two bytes whatever m_type is; the caller must pick the accessor that matches the
// type.
std::uint16_t PXISample::uint16Value() const {
    return load<std::uint16_t>(m_value);
}

void PXISample::setUInt16Value(std::uint16_t value) {
    store(m_value, value);
}

void PXISample::setUInt32Value(std::uint32_t value) {
    store(m_value, value);
}

float PXISample::float32Value() const {
    return load<float>(m_value);
}

void PXISample::setFloat32Value(float value) {
    store(m_value, value);
}

void PXISample::setFloat64Value(double value) {
    store(m_value, value);
}

void PXISample::setValueBytes(const void* value) {
    // Copies m_numBytes bytes, the size of the type, so `value` must point at at least that many.
    if (value && m_numBytes > 0)
        std::memcpy(m_value, value, m_numBytes);
}

void PXISample::setValueFromDouble(double value) {
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        store(m_value, convertFromDouble<T>(value));
    });
}

double PXISample::valueAsDouble() const {
    // An unknown type returns this NaN, since visitType then never calls the lambda.
    double result = std::numeric_limits<double>::quiet_NaN();
    visitType(m_type, [&](auto tag) {
        using T = decltype(tag);
        result = static_cast<double>(load<T>(m_value));
    });
    return result;
}

} // namespace Parvix
