/*
 * Translates between the numbers stored in the colour-scheme and data-type tags and the library's
 * colour-scheme and sample-type values. Each translation uses a small table searched linearly in
 * either direction. It also maps sample types to the metadata value types whose entries can hold
 * their samples, and back.
 */
#include "image/metadata/PXIMetadataImageTags.h"

#include "image/metadata/PXIMetadataEntry.h"

namespace Parvix {

namespace {

// One row of a translation table: the number stored in the tag and the library value it stands
// for.
struct CodePair {
    std::uint32_t code;
    std::uint32_t value;
};

// Codes 1 and 4 to 9 are not used.
constexpr CodePair kColorSchemeCodes[] = {
    {0, PXColorSchemeRGB},
    {2, PXColorSchemeCMYK},
    {3, PXColorSchemeGray},
    {10, PXColorSchemeMultispectral},
    {11, PXColorSchemeGray | PXColorSchemeAlpha},
    {12, PXColorSchemeGray | PXColorSchemePremultipliedAlpha},
    {13, PXColorSchemeRGB | PXColorSchemeAlpha},
    {14, PXColorSchemeRGB | PXColorSchemePremultipliedAlpha},
    {15, PXColorSchemeCMYK | PXColorSchemeAlpha},
    {16, PXColorSchemeCMYK | PXColorSchemePremultipliedAlpha},
};

// Signed and unsigned types of the same width have unrelated codes, so the mapping cannot be
// computed and needs the table.
constexpr CodePair kDataTypeCodes[] = {
    {0, PXSampleTypeUInt8},   {1, PXSampleTypeFloat32},  {2, PXSampleTypeUInt16},
    {10, PXSampleTypeSInt8},  {11, PXSampleTypeSInt16},  {12, PXSampleTypeSInt32},
    {14, PXSampleTypeUInt32}, {16, PXSampleTypeFloat64},
};

template <std::size_t N>
bool valueOfCode(const CodePair (&table)[N], std::uint32_t code, std::uint32_t& value) {
    for (const CodePair& pair : table) {
        if (pair.code == code) {
            value = pair.value;
            return true;
        }
    }
    return false;
}

template <std::size_t N>
bool codeOfValue(const CodePair (&table)[N], std::uint32_t value, std::uint32_t& code) {
    for (const CodePair& pair : table) {
        if (pair.value == value) {
            code = pair.code;
            return true;
        }
    }
    return false;
}

} // namespace

bool colorSchemeOfCode(std::uint32_t code, PXColorScheme& scheme) {
    return valueOfCode(kColorSchemeCodes, code, scheme);
}

bool codeOfColorScheme(PXColorScheme scheme, std::uint32_t& code) {
    return codeOfValue(kColorSchemeCodes, scheme, code);
}

bool sampleTypeOfDataTypeCode(std::uint32_t code, PXSampleType& type) {
    return valueOfCode(kDataTypeCodes, code, type);
}

bool dataTypeCodeOfSampleType(PXSampleType type, std::uint32_t& code) {
    return codeOfValue(kDataTypeCodes, type, code);
}

// The integer sample types share their numbers with the metadata value types and are cast through
// unchanged. Float32 maps to 9 and Float64 to 10. Anything else maps to 0, which metadataValueSize
// treats as having no size.
int valueTypeOfSampleType(PXSampleType type) {
    switch (type) {
    case PXSampleTypeUInt8:
    case PXSampleTypeSInt8:
    case PXSampleTypeUInt16:
    case PXSampleTypeSInt16:
    case PXSampleTypeUInt32:
    case PXSampleTypeSInt32:
        return static_cast<int>(type);
    case PXSampleTypeFloat32:
        return PXMetadataFloat32;
    case PXSampleTypeFloat64:
        return PXMetadataFloat64;
    default:
        return 0;
    }
}

// The inverse mapping. ASCII, the unused codes 7 and 8, and every other code give
// PXSampleTypeNone.
PXSampleType sampleTypeOfValueType(int valueType) {
    switch (valueType) {
    case PXMetadataUInt8:
    case PXMetadataInt8:
    case PXMetadataUInt16:
    case PXMetadataInt16:
    case PXMetadataUInt32:
    case PXMetadataInt32:
        return static_cast<PXSampleType>(valueType);
    case PXMetadataFloat32:
        return PXSampleTypeFloat32;
    case PXMetadataFloat64:
        return PXSampleTypeFloat64;
    default:
        return PXSampleTypeNone;
    }
}

} // namespace Parvix
