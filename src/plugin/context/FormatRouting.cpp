#include "plugin/context/FormatRouting.h"

#include "platform/locale/AsciiCase.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>

namespace Parvix {
namespace {

// The series codes of the raster product formats, upper case.
constexpr std::array<const char*, 80> kRasterProductSeries = {
    "GN", "JN", "OH", "ON", "OW", "TP", "LF", "L1", "L2", "L3", "L4", "L5", "LN", "JG", "JA", "JR",
    "JO", "VT", "F1", "F2", "F3", "F4", "F5", "AT", "VH", "TN", "TR", "TC", "RV", "TL", "UL", "TT",
    "TQ", "HA", "CO", "OA", "CG", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "CA", "CB",
    "CC", "CD", "CE", "CF", "CH", "CJ", "CK", "CL", "CN", "CP", "CQ", "CR", "CS", "CT", "CM", "A1",
    "A2", "A3", "A4", "MI", "M1", "M2", "VN", "MM", "I1", "I2", "I3", "I4", "I5", "IV", "D1", "D2",
};

struct ExtensionRow {
    std::initializer_list<const char*> extensions;
    int code;
};

// In table order: the first row that names the extension wins. The raster product row sits
// between the PNG and shape rows.
const ExtensionRow kBeforeRasterProducts[] = {
    {{"tif", "tiff", "tifw", "tifg"}, FileFormatCode::Tiff},
    {{"ras"}, FileFormatCode::Ras},
    {{"jpg", "jpeg"}, FileFormatCode::Jpeg},
    {{"ntf", "nsf"}, FileFormatCode::Nitf},
    {{"doq", "nes", "ses", "sws", "nws"}, FileFormatCode::Doq},
    {{"bbb", "bil", "bip", "bsq", "raw"}, FileFormatCode::RawBands},
    {{"lan"}, FileFormatCode::Lan},
    {{"bmp"}, FileFormatCode::Bmp},
    {{"img"}, FileFormatCode::Img},
    {{"jp2", "jpc", "jpx", "jpf", "j2k"}, FileFormatCode::Jpeg2000},
    {{"wvx", "wx4", "wx3", "wx2"}, FileFormatCode::Wavix},
    {{"aux", "txt"}, FileFormatCode::Auxiliary},
    {{"dt0", "dt1", "dt2"}, FileFormatCode::Dted},
    {{"ecw"}, FileFormatCode::Ecw},
    {{"png"}, FileFormatCode::Png},
};
const ExtensionRow kAfterRasterProducts[] = {
    {{"shp"}, FileFormatCode::Shape},
    {{"gml"}, FileFormatCode::Gml},
    {{"null"}, FileFormatCode::Null},
};

template <std::size_t N>
int codeIn(std::string_view extension, const ExtensionRow (&rows)[N]) {
    for (const ExtensionRow& row : rows)
        for (const char* named : row.extensions)
            if (platform::equalsAsciiCase(extension, named))
                return row.code;
    return 0;
}

// The extension of the path's file name: a dot in a folder's name gives none.
std::string_view fileNameExtension(const PXFilePath& path) {
    const std::string_view name(path.fileName());
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

FormatContextType typeOfMime(const char* mimeType) {
    if (!mimeType)
        return FormatContextNone;
    const std::string_view mime(mimeType);
    if (mime == "image/x-wavix-image")
        return FormatContextWavix;
    if (mime == "image/jpeg2000")
        return FormatContextJpeg2000;
    if (mime == "image/x-wvxlet-image")
        return FormatContextWvxlet;
    if (mime == "image/jpip-stream" || mime == "image/jpp-stream" || mime == "image/jpt-stream")
        return FormatContextJpip;
    return FormatContextNone;
}

// The resource's name as it names a file: a source keeps the escapes it was written with. One
// whose escapes decode to a zero byte is taken as written: the byte would end its text there,
// and with it the extension it is routed by.
std::string resourceName(const PXUrl& source) {
    const std::optional<std::string> decoded = percentDecodeName(source.resource());
    return decoded && decoded->find('\0') == std::string::npos ? *decoded : source.resource();
}

FormatContextType typeOfExtension(const PXUrl& source) {
    switch (formatFromExtension(PXFilePath(resourceName(source).c_str(), PXPathUtf8))) {
    case FileFormatCode::Jpeg2000:
        return FormatContextJpeg2000;
    case FileFormatCode::Wavix:
        return FormatContextWavix;
    default:
        return FormatContextNone;
    }
}

} // namespace

FormatContextType selectFormatContextType(const PXUrl& source, const char* mimeType) {
    const std::string& scheme = source.scheme();
    if ((scheme == "http" || scheme == "https") && resourceName(source) == "getimage")
        return FormatContextWvxlet;
    if (scheme == "jpip")
        return FormatContextJpip;
    if (scheme == "wvxlet")
        return FormatContextWvxlet;
    if (const FormatContextType byMime = typeOfMime(mimeType); byMime != FormatContextNone)
        return byMime;
    return typeOfExtension(source);
}

int formatFromExtension(const PXFilePath& path) {
    const std::string_view extension = fileNameExtension(path);
    if (extension.empty())
        return 0;
    if (const int code = codeIn(extension, kBeforeRasterProducts))
        return code;
    if (isRasterProductExtension(extension))
        return FileFormatCode::RasterProduct;
    return codeIn(extension, kAfterRasterProducts);
}

bool isRasterProductExtension(std::string_view extension) {
    if (extension.size() < 3)
        return false;
    const std::string_view series = extension.substr(0, 2);
    return std::any_of(
        kRasterProductSeries.begin(), kRasterProductSeries.end(),
        [series](const char* code) { return platform::equalsAsciiCase(code, series); });
}

} // namespace Parvix
