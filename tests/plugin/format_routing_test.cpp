/*
 * Table-driven tests of how a resource is routed to a format. selectFormatContextType chooses a
 * context from a URL and an optional MIME type. formatFromExtension maps a file path's extension
 * to a format code, and isRasterProductExtension classifies a bare extension. Each test walks a
 * case table with EXPECT_EQ and streams the failing input, so one bad row is named and the later
 * rows still run. The Turkish-locale fixture repeats some extension checks with a locale whose i/I
 * case mapping differs from ASCII.
 */
#include "plugin/context/FormatRouting.h"
#include "support/fixtures/TurkishLocale.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXUrl.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

// The URL's own rules first (exact text), then the MIME type (exact text), then the extension
// of the resource name (any case).
TEST(FormatRouting, UrlRulesThenMimeTypeThenExtension) {
    // One routing expectation, where a null mime means the caller has no MIME type at all.
    struct Case {
        const char* url;
        const char* mime;
        FormatContextType type;
    };
    // Traced rows: "GetImage" with no MIME gives None because the URL rule needs exact "getimage",
    // but the same URL with a wavix MIME type routes by the MIME type. "IMAGE/JPEG2000" on a.jp2
    // misses the exact MIME match and lands on Jpeg2000 through the extension. The query in
    // "a.jp2?name=b.wx4" is not part of the resource name.
    const Case cases[] = {
        {"http://h/getimage?cat=c&img=i", nullptr, FormatContextWvxlet},
        {"https://h/is/getimage?cat=c&img=i", "image/jpeg2000", FormatContextWvxlet},
        {"http://h/getimage.wx4", nullptr, FormatContextWavix},
        {"http://h/GetImage?cat=c&img=i", nullptr, FormatContextNone},
        {"http://h/GetImage?cat=c&img=i", "image/x-wavix-image", FormatContextWavix},
        {"HTTP://h/getimage", nullptr, FormatContextNone},
        {"ftp://h/getimage", nullptr, FormatContextNone},
        {"jpip://h:8080/a.wx4", "image/x-wavix-image", FormatContextJpip},
        {"wvxlet://h/images/view?cat=c&img=i", "image/jpeg2000", FormatContextWvxlet},
        {"http://h/a.jp2", "image/jpp-stream", FormatContextJpip},
        {"http://h/a.jp2", "image/jpip-stream", FormatContextJpip},
        {"http://h/a.wx2", "image/jpt-stream", FormatContextJpip},
        {"http://h/a.jp2", "IMAGE/JPEG2000", FormatContextJpeg2000},
        {"http://h/a.wx4", "image/jpeg2000", FormatContextJpeg2000},
        {"http://h/view", "image/x-wvxlet-image", FormatContextWvxlet},
        {"http://h/a.jp2", "image/x-wavix-image", FormatContextWavix},
        {"http://h/a.WX3", nullptr, FormatContextWavix},
        {"file:///data/b.J2K", "text/html", FormatContextJpeg2000},
        {"http://h/a.jp2?name=b.wx4", nullptr, FormatContextJpeg2000},
        {"http://h/a.wx4/view", nullptr, FormatContextNone},
        {"http://h/a.tif", nullptr, FormatContextNone},
        {"http://h/a.tif", "image/tiff", FormatContextNone},
        {"http://h/", nullptr, FormatContextNone},
        // An escaped zero byte does not cut the name short before its extension.
        {"http://h/a%00.jp2", nullptr, FormatContextJpeg2000},
        {"file:///data/a%00.wx4", nullptr, FormatContextWavix},
        {"http://h/getimage%00", nullptr, FormatContextNone},
    };
    // The null-MIME placeholder is needed because streaming a null const char* is undefined
    // behaviour.
    for (const Case& c : cases)
        EXPECT_EQ(selectFormatContextType(PXUrl(c.url), c.mime), c.type)
            << c.url << " " << (c.mime ? c.mime : "(no MIME type)");
}

TEST(FormatRouting, FormatCodesOfExtensions) {
    struct Case {
        const char* path;
        int code;
    };
    // A code of 0 means no known format. Only the text after the last dot of the last path
    // component counts, so "/d/a.tar.Wx2" is Wavix. A trailing bare dot yields 0.
    const Case cases[] = {
        {"a.TIFF", FileFormatCode::Tiff},
        {"a.tifg", FileFormatCode::Tiff},
        {"a.ras", FileFormatCode::Ras},
        {"a.JPEG", FileFormatCode::Jpeg},
        {"a.nsf", FileFormatCode::Nitf},
        {"a.nws", FileFormatCode::Doq},
        {"a.bsq", FileFormatCode::RawBands},
        {"a.lan", FileFormatCode::Lan},
        {"a.bmp", FileFormatCode::Bmp},
        {"a.img", FileFormatCode::Img},
        {"a.jpf", FileFormatCode::Jpeg2000},
        {"/d/a.tar.Wx2", FileFormatCode::Wavix},
        {"a.wvx", FileFormatCode::Wavix},
        {"a.txt", FileFormatCode::Auxiliary},
        {"a.dt2", FileFormatCode::Dted},
        {"a.ecw", FileFormatCode::Ecw},
        {"a.png", FileFormatCode::Png},
        {"a.On1", FileFormatCode::RasterProduct},
        {"a.shp", FileFormatCode::Shape},
        {"a.gml", FileFormatCode::Gml},
        {"a.NULL", FileFormatCode::Null},
        {"a.gif", 0},
        {"a.on", 0},
        {"a.", 0},
        {"noextension", 0},
        // A dot in a folder's name is no extension of the file.
        {"/d/x.wx4/file", 0},
        {"C:\\d.jp2\\file", 0},
    };
    // Wrapping in PXFilePath means the extension is taken from the parsed path, which is why the
    // backslash-separated Windows path also keeps the folder's dot out.
    for (const Case& c : cases)
        EXPECT_EQ(formatFromExtension(PXFilePath(c.path, PXPathUtf8)), c.code) << c.path;
}

TEST(FormatRouting, RasterProductExtensionsNeedThreeCharacters) {
    struct Case {
        const char* extension;
        bool product;
    };
    // "ON", "O" and "" fail while "ONx" and "oN12345" pass, so three characters are a minimum, not
    // an exact length. "ZZZ", "OX1", "xON" and "LX1" fail, so length alone never qualifies.
    const Case cases[] = {
        {"ON", false},  {"on", false},     {"O", false},   {"", false},     {"ONx", true},
        {"onC", true},  {"oN12345", true}, {"gn1", true},  {"D2abc", true}, {"iv1", true},
        {"ZZZ", false}, {"OX1", false},    {"xON", false}, {"l5a", true},   {"LX1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRasterProductExtension(c.extension), c.product) << c.extension;
}

// Case is ASCII case: a Turkish locale's dotless i does not change which extension matches.
class FormatRoutingTurkish : public fixtures::TurkishLocaleTest {};

// Under Turkish rules, locale-aware case mapping turns 'i' into dotted capital İ and 'I' into
// dotless ı. A locale-following comparison would therefore miss "IMG", "iv1" and "IVa".
TEST_F(FormatRoutingTurkish, ExtensionCaseDoesNotFollowTheUsersLocale) {
    EXPECT_EQ(formatFromExtension(PXFilePath("a.IMG", PXPathUtf8)), FileFormatCode::Img);
    EXPECT_TRUE(isRasterProductExtension("iv1"));
    EXPECT_TRUE(isRasterProductExtension("IVa"));
}

} // namespace
} // namespace Parvix
