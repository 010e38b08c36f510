#pragma once

#include "plugin/context/ImageFormatContext.h"
#include "support/path/PXFilePath.h"

#include <string_view>

namespace Parvix {

class PXUrl;

// Which context opens a source: the URL's own rules first (an image-server "getimage" resource,
// the jpip and wvxlet schemes), then the MIME type, then the resource's extension. MIME types and
// the resource's name (its escapes decoded) compare exactly; FormatContextNone when nothing
// matches (the imagelet context is the controller's choice, never the routing's).
FormatContextType selectFormatContextType(const PXUrl& source, const char* mimeType);

// Format codes of file extensions, compared in ASCII case (0 for none or unknown).
namespace FileFormatCode {
inline constexpr int Tiff = 1;
inline constexpr int Jpeg = 2;
inline constexpr int Ras = 3;
inline constexpr int Nitf = 4;
inline constexpr int Doq = 5;
inline constexpr int RawBands = 7;
inline constexpr int Lan = 8;
inline constexpr int Bmp = 9;
inline constexpr int Img = 10;
inline constexpr int Jpeg2000 = 11;
inline constexpr int Wavix = 12;
inline constexpr int Auxiliary = 13;
inline constexpr int Dted = 14;
inline constexpr int Ecw = 15;
inline constexpr int Png = 16;
inline constexpr int RasterProduct = 17;
inline constexpr int Shape = 18;
inline constexpr int Gml = 19;
inline constexpr int Null = 20;
} // namespace FileFormatCode

int formatFromExtension(const PXFilePath& path);
// An extension of three or more characters whose first two name a raster product series.
bool isRasterProductExtension(std::string_view extension);

} // namespace Parvix
