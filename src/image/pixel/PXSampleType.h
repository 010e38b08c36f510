#pragma once

#include <cstdint>

namespace Parvix {

// The data type of one band. Values come from files and protocols, so they are plain integers:
// anything outside 1 to 8 is a type no operation knows.
using PXSampleType = std::uint32_t;
inline constexpr PXSampleType PXSampleTypeNone = 0; // also: bands of mixed types
inline constexpr PXSampleType PXSampleTypeUInt8 = 1;
inline constexpr PXSampleType PXSampleTypeSInt8 = 2;
inline constexpr PXSampleType PXSampleTypeUInt16 = 3;
inline constexpr PXSampleType PXSampleTypeSInt16 = 4;
inline constexpr PXSampleType PXSampleTypeUInt32 = 5;
inline constexpr PXSampleType PXSampleTypeSInt32 = 6;
inline constexpr PXSampleType PXSampleTypeFloat32 = 7;
inline constexpr PXSampleType PXSampleTypeFloat64 = 8;

// The colour role of one band.
using PXSampleChannel = std::uint32_t;
inline constexpr PXSampleChannel PXChannelNone = 0;
inline constexpr PXSampleChannel PXChannelRed = 1;
inline constexpr PXSampleChannel PXChannelGreen = 2;
inline constexpr PXSampleChannel PXChannelBlue = 3;
inline constexpr PXSampleChannel PXChannelCyan = 4;
inline constexpr PXSampleChannel PXChannelMagenta = 5;
inline constexpr PXSampleChannel PXChannelYellow = 6;
inline constexpr PXSampleChannel PXChannelBlack = 7;
inline constexpr PXSampleChannel PXChannelGray = 8;
inline constexpr PXSampleChannel PXChannelBand = 9; // a band without a colour role
inline constexpr PXSampleChannel PXChannelAlpha = 10;
inline constexpr PXSampleChannel PXChannelPremultipliedAlpha = 11;

// Colour model of a pixel: bits 0-7 a model number, bits 8-15 the number of colour bands (0xFF
// for any number), bit 16 an alpha band, bits 16 and 17 a premultiplied one. The alpha band, when
// there is one, is the last band.
using PXColorScheme = std::uint32_t;
inline constexpr PXColorScheme PXColorSchemeNone = 0;
inline constexpr PXColorScheme PXColorSchemeGray = 0x0101;
inline constexpr PXColorScheme PXColorSchemePalette = 0x0102;
inline constexpr PXColorScheme PXColorSchemeRGB = 0x0301;
inline constexpr PXColorScheme PXColorSchemeCMY = 0x0302;
inline constexpr PXColorScheme PXColorSchemeYIQ = 0x0303;
inline constexpr PXColorScheme PXColorSchemeRGBK = 0x0401;
inline constexpr PXColorScheme PXColorSchemeCMYK = 0x0402;
inline constexpr PXColorScheme PXColorSchemeYIQK = 0x0403;
inline constexpr PXColorScheme PXColorSchemeMultispectral = 0xFF01;
inline constexpr PXColorScheme PXColorSchemeAlpha = 0x10000;
inline constexpr PXColorScheme PXColorSchemePremultipliedAlpha = 0x30000;
// Either alpha bit means "the last band is alpha"; bit 17 on its own is the premultiplied test.
inline constexpr PXColorScheme PXColorSchemeAlphaMask = 0x30000;
inline constexpr PXColorScheme PXColorSchemePremultipliedBit = 0x20000;

constexpr std::uint8_t sampleTypeBytes(PXSampleType type) {
    switch (type) {
    case PXSampleTypeUInt8:
    case PXSampleTypeSInt8:
        return 1;
    case PXSampleTypeUInt16:
    case PXSampleTypeSInt16:
        return 2;
    case PXSampleTypeUInt32:
    case PXSampleTypeSInt32:
    case PXSampleTypeFloat32:
        return 4;
    case PXSampleTypeFloat64:
        return 8;
    default:
        return 0;
    }
}

// The floating-point types count as signed.
constexpr bool isSignedSampleType(PXSampleType type) {
    return type == PXSampleTypeSInt8 || type == PXSampleTypeSInt16 || type == PXSampleTypeSInt32 ||
           type == PXSampleTypeFloat32 || type == PXSampleTypeFloat64;
}

constexpr bool isIntegerSampleType(PXSampleType type) {
    return type >= PXSampleTypeUInt8 && type <= PXSampleTypeSInt32;
}

// Colour bands (0xFF, "any number", counts as 1) plus the alpha band.
constexpr std::uint8_t colorSchemeBandCount(PXColorScheme scheme) {
    std::uint32_t colour = (scheme >> 8) & 0xFF;
    if (colour == 0xFF)
        colour = 1;
    return static_cast<std::uint8_t>(colour + ((scheme & PXColorSchemeAlphaMask) != 0 ? 1 : 0));
}

// Dynamic range <-> the window/level pair in which image metadata stores it.
inline void windowLevelToRange(double window, double level, double& min, double& max) {
    min = (2.0 * level - window + 1.0) * 0.5;
    max = window + min - 1.0;
}

inline void rangeToWindowLevel(double min, double max, double& window, double& level) {
    window = max - min + 1.0;
    level = (max + min) * 0.5;
}

} // namespace Parvix
