/*
 * Maps the container's one-byte sample and colour codes to byte widths, bit counts, signedness and
 * library types through a fixed table, and reads any code beyond the table as code 0.
 */
#include "wavix/wx3/WX3Codes.h"

#include <array>

namespace Parvix {

namespace {

// One row per sample code; the type is None where the library has no matching type.
struct SampleCode {
    std::uint8_t bytes;
    std::uint8_t bits;
    bool isSigned;
    PXSampleType type;
};

// Indexed by code; rows 0 to 4 give a byte width but no bits, so the search by bits starts at row
// 5.
constexpr std::array<SampleCode, 15> kSampleCodes = {{
    {0, 0, false, PXSampleTypeNone},
    {1, 0, false, PXSampleTypeNone},
    {2, 0, false, PXSampleTypeNone},
    {3, 0, false, PXSampleTypeNone},
    {4, 0, false, PXSampleTypeNone},
    {1, 8, false, PXSampleTypeUInt8},
    {1, 7, true, PXSampleTypeSInt8},
    {2, 16, false, PXSampleTypeUInt16},
    {2, 15, true, PXSampleTypeSInt16},
    {4, 32, false, PXSampleTypeUInt32},
    {4, 31, true, PXSampleTypeSInt32},
    {8, 64, false, PXSampleTypeNone},
    {8, 63, true, PXSampleTypeNone},
    {4, 24, true, PXSampleTypeFloat32},
    {8, 48, true, PXSampleTypeNone},
}};

SampleCode sampleCode(std::uint8_t code) {
    // An out-of-range code falls back to row 0: zero bytes, zero bits, unsigned, no type.
    return code < kSampleCodes.size() ? kSampleCodes[code] : kSampleCodes[0];
}

} // namespace

std::uint32_t wxSampleCodeBytes(std::uint8_t code) {
    return sampleCode(code).bytes;
}

std::uint32_t wxSampleCodeBits(std::uint8_t code) {
    return sampleCode(code).bits;
}

bool isSignedWxSampleCode(std::uint8_t code) {
    return sampleCode(code).isSigned;
}

PXSampleType sampleTypeFromWxCode(std::uint8_t code) {
    return sampleCode(code).type;
}

std::uint8_t wxSampleCodeFromBits(std::uint32_t bits) {
    // Only the low byte counts: bits 0x110 gives 16, which matches code 7.
    const std::uint8_t low = static_cast<std::uint8_t>(bits);
    if (low == 0)
        return 0;
    // Takes the first matching row; the bit counts from row 5 on are all different.
    for (std::uint8_t code = 5; code < kSampleCodes.size(); ++code)
        if (kSampleCodes[code].bits == low)
            return code;
    return 0;
}

PXColorScheme colorSchemeFromWxCode(std::uint8_t code) {
    PXColorScheme alpha = PXColorSchemeNone;
    std::uint8_t base = code;
    // Codes 128 and up add premultiplied alpha and 64 to 127 add plain alpha to the base left
    // after subtracting; for example, 74 becomes base 10, which is RGB with alpha.
    if (code >= 128) {
        alpha = PXColorSchemePremultipliedAlpha;
        base = static_cast<std::uint8_t>(code - 128);
    } else if (code >= 64) {
        alpha = PXColorSchemeAlpha;
        base = static_cast<std::uint8_t>(code - 64);
    }
    switch (base) {
    case 1:
        return PXColorSchemeGray | alpha;
    case 4:
        // Already carries its alpha band: only the plain code is defined.
        return alpha == PXColorSchemeNone ? (PXColorSchemeYIQ | PXColorSchemeAlpha)
                                          : PXColorSchemeNone;
    case 5:
        return PXColorSchemeMultispectral | alpha;
    case 8:
        return PXColorSchemeYIQ | alpha;
    case 9:
        return PXColorSchemeYIQK | alpha;
    case 10:
        return PXColorSchemeRGB | alpha;
    case 11:
        return PXColorSchemeCMYK | alpha;
    case 12:
        return PXColorSchemeRGBK | alpha;
    default:
        return PXColorSchemeNone;
    }
}

} // namespace Parvix
