#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>

namespace Parvix {

// One band of a pixel: which source band it stands for, its type, colour role, significant bits
// and one value. The value lives in the first numBytes() of 8 bytes, in the machine's byte order
// and the type's native form. The floating-point types have the nominal range 0.0 to 1.0, so
// their minimum and maximum are 0.0 and 1.0, not the limits of the format.
class PXISample {
public:
    static constexpr std::uint16_t NoBandIndex = 0xFFFF;

    PXISample() = default;
    // Byte size and bits follow from the type; the value is copied from numBytes() bytes at
    // `value`, or zero when it is null.
    PXISample(std::uint16_t bandIndex, PXSampleChannel channel, PXSampleType type,
              const void* value = nullptr);

    void assign(const PXISample& other) { *this = other; }

    std::uint16_t bandIndex() const { return m_bandIndex; }
    PXSampleType sampleType() const { return m_type; }
    PXSampleChannel channel() const { return m_channel; }
    std::uint32_t numBytes() const { return m_numBytes; }
    std::uint32_t bits() const { return m_bits; }

    // 0 and 1 become 1; anything at or above the type's width becomes the width.
    void setBits(std::uint32_t bits);

    // Compared in the type; false for a type outside 1 to 8.
    bool isMinimum() const;
    bool isMaximum() const;
    // A type outside 1 to 8 leaves the value.
    void setToMinimum();
    void setToMaximum();
    // Take all 8 value bytes of `other` when its value, read in this sample's type, is strictly
    // smaller (larger). A comparison with a NaN never takes, so a NaN never widens a range.
    void takeMinimum(const PXISample& other);
    void takeMaximum(const PXISample& other);

    // Raw value access: these write or read their width regardless of the sample's type.
    void setUInt8Value(std::uint8_t value);
    std::uint16_t uint16Value() const;
    void setUInt16Value(std::uint16_t value);
    void setUInt32Value(std::uint32_t value);
    float float32Value() const;
    void setFloat32Value(float value);
    void setFloat64Value(double value);
    // Copies numBytes() bytes from `value`.
    void setValueBytes(const void* value);
    const std::uint8_t* valueData() const { return m_value; }
    std::uint8_t* valueData() { return m_value; }

    // Integer types: truncated toward zero, then saturated to the type's range (NaN stores 0);
    // Float32 rounded to float; Float64 unchanged. A type outside 1 to 8 leaves the value.
    void setValueFromDouble(double value);
    // Exact; a quiet NaN for a type outside 1 to 8.
    double valueAsDouble() const;

private:
    std::uint16_t m_bandIndex = NoBandIndex;
    PXSampleType m_type = PXSampleTypeNone;
    PXSampleChannel m_channel = PXChannelNone;
    std::uint32_t m_numBytes = 0;
    std::uint32_t m_bits = 0;
    alignas(8) std::uint8_t m_value[8] = {};
};

} // namespace Parvix
