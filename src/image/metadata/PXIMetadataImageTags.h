#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>

// The tags under which every format keeps an image's properties in its metadata, and the codes
// those entries hold.
namespace Parvix::MetadataTag {

inline constexpr int InputFormat = 100;        // ASCII scalar
inline constexpr int InputName = 102;          // ASCII scalar
inline constexpr int BackgroundUInt8 = 103;    // "IMAGE::NO_DATA_VALUE": background of UInt8 images
inline constexpr int LookupTable = 104;        // array {bands, entries} of the table's type
inline constexpr int InputFileSize = 106;      // float64 scalar, bytes
inline constexpr int DynamicRangeWindow = 107; // float64 scalar or one per band
inline constexpr int DynamicRangeLevel = 108;  // float64 scalar or one per band
inline constexpr int Width = 113;              // uint32 scalar
inline constexpr int Height = 114;             // uint32 scalar
inline constexpr int ColorScheme = 116;        // uint32 scalar, colour scheme code
inline constexpr int Background = 119;         // "IMAGE::DEFAULT_DATA_VALUE": every other type
inline constexpr int NoData = 120;             // "IMAGE::TRANSPARENT_DATA_VALUE"
inline constexpr int XYOrigin = 124;           // float64 vector {x, y}
inline constexpr int XResolution = 126;        // float64 scalar
inline constexpr int YResolution = 127;        // float64 scalar, stored negated
inline constexpr int XRotation = 129;          // float64 scalar
inline constexpr int BitsPerSample = 130;      // uint16 scalar
inline constexpr int HorizontalUnits = 131;    // uint16 scalar
inline constexpr int DataType = 133;           // uint32 scalar, data type code
inline constexpr int YRotation = 135;          // float64 scalar
inline constexpr int Wkt = 137;                // ASCII scalar
inline constexpr int Modifications = 140;      // ASCII scalar of modification words
inline constexpr int HorizontalDatum = 201;    // uint16 scalar
inline constexpr int ProjectedCSType = 203;    // uint16 scalar, EPSG code

} // namespace Parvix::MetadataTag

namespace Parvix {

// Colour scheme codes of the colour-scheme tag. False for a code or scheme outside the table
// (palette, CMY, YIQ, RGBK and YIQK have no code).
bool colorSchemeOfCode(std::uint32_t code, PXColorScheme& scheme);
bool codeOfColorScheme(PXColorScheme scheme, std::uint32_t& code);

// Data type codes of the data-type tag; false outside the table (and for mixed types).
bool sampleTypeOfDataTypeCode(std::uint32_t code, PXSampleType& type);
bool dataTypeCodeOfSampleType(PXSampleType type, std::uint32_t& code);

// The metadata value type that holds values of a sample type and back: types 1 to 6 are the same
// numbers, Float32 is value type 9 and Float64 value type 10; anything else maps to 0.
int valueTypeOfSampleType(PXSampleType type);
PXSampleType sampleTypeOfValueType(int valueType);

} // namespace Parvix
