/*
 * Tests the URL type and the percent-coding functions. A text is parsed into its parts, the parts
 * are edited, then composed back as plain, encoded or request text, and converted to and from
 * local file paths. Each parse row is checked field by field and against toString, so one row
 * shows how a given text splits. The percent-coding tests fix the plain encode and decode tables,
 * then the forms that keep reserved escapes as written, read a written URL, or show one decoded.
 * The expected file paths use backslashes, as the path conversions produce them.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace Parvix {
namespace {

// Renders each query parameter and joins them with '|'. An empty query gives "", so a table row
// can compare the whole query as one string.
std::string queryOf(const PXUrl& url) {
    std::string text;
    for (const PXUrlQueryParameter& parameter : url.query())
        text += (text.empty() ? "" : "|") + parameter.render();
    return text;
}

// One parse row: the input, every field the parse must give, and the text toString must compose
// back. port is -1 when the text names none.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* separator;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* resource;
    const char* query; // rendered parameters joined with '|'
    PXUrlKind kind;
    const char* composed; // toString
};

const ParseCase parseCases[] = {
    {"http://ann@example.org:8080/dir/sub/page.html?a=1&b=2", "http", "://", "ann", "",
     "example.org", 8080, "dir/sub", "page.html", "a=1|b=2", PXUrlAbsolute,
     "http://ann@example.org:8080/dir/sub/page.html?a=1&b=2"},
    {"http://bob:secret@h/x", "http", "://", "bob", "secret", "h", -1, "", "x", "", PXUrlAbsolute,
     "http://bob:secret@h/x"},
    {"http://host/getimage?cat=c1&img=i1", "http", "://", "", "", "host", -1, "", "getimage",
     "cat=c1|img=i1", PXUrlAbsolute, "http://host/getimage?cat=c1&img=i1"},
    {"images/a.wx3?x=1", "", "", "", "", "", -1, "images", "a.wx3", "x=1", PXUrlRelative,
     "images/a.wx3?x=1"},
    {"HTTP://Host/x", "HTTP", "://", "", "", "Host", -1, "", "x", "", PXUrlAbsolute,
     "HTTP://Host/x"},
    {"http://host/a:b/c", "http", "://", "", "", "host", -1, "a:b", "c", "", PXUrlAbsolute,
     "http://host/a:b/c"},
    {"http://host:8080", "http", "://", "", "", "host", 8080, "", "", "", PXUrlAbsolute,
     "http://host:8080/"},
    {"http://host:/x", "http", "://", "", "", "host:", -1, "", "x", "", PXUrlAbsolute,
     "http://host:/x"},
    {"http://host: -42x/y", "http", "://", "", "", "host", -42, "", "y", "", PXUrlAbsolute,
     "http://host:-42/y"},
    {"http://host:abc/y", "http", "://", "", "", "host", 0, "", "y", "", PXUrlAbsolute,
     "http://host:0/y"},
    // With no slash the host runs to the end: no query is read.
    {"http://host?x=1", "http", "://", "", "", "host?x=1", -1, "", "", "", PXUrlAbsolute,
     "http://host?x=1/"},
    // A '?' after the first '=' is not seen.
    {"http://h/p=1?x=2", "http", "://", "", "", "h", -1, "", "p=1?x=2", "", PXUrlAbsolute,
     "http://h/p=1?x=2"},
    {"http://h/r?a=b=c", "http", "://", "", "", "h", -1, "", "r", "a=b=c", PXUrlAbsolute,
     "http://h/r?a=b=c"},
    {"http://h/r?a=1&flag", "http", "://", "", "", "h", -1, "", "r", "a=1", PXUrlAbsolute,
     "http://h/r?a=1"},
    // A piece without '=' before others is skipped.
    {"http://h/r?a&b=1", "http", "://", "", "", "h", -1, "", "r", "b=1", PXUrlAbsolute,
     "http://h/r?b=1"},
    {"mailto:a@b", "mailto", ":", "a", "", "b", -1, "", "", "", PXUrlAbsolute, "mailto:a@b/"},
    {"C:\\dir\\x.wx3", "C", ":", "", "", "\\dir\\x.wx3", -1, "", "", "", PXUrlAbsolute,
     "C:\\dir\\x.wx3/"},
    {"file:///C:/data/a.wx3", "file", "://", "", "", "", -1, "C:/data", "a.wx3", "", PXUrlAbsolute,
     "file:///C:/data/a.wx3"},
    {"file://C:/data/a.wx3", "file", "://", "", "", "", -1, "C:/data", "a.wx3", "", PXUrlAbsolute,
     "file:///C:/data/a.wx3"},
    {"file:C:/data/a.wx3", "file", ":", "", "", "", -1, "C:/data", "a.wx3", "", PXUrlAbsolute,
     "file:/C:/data/a.wx3"},
    {"file:///C|/data/a.wx3", "file", "://", "", "", "", -1, "C:/data", "a.wx3", "", PXUrlAbsolute,
     "file:///C:/data/a.wx3"},
    {"file://server/share/a.wx3", "file", "://", "", "", "server", -1, "share", "a.wx3", "",
     PXUrlAbsolute, "file://server/share/a.wx3"},
    // A local path without a drive.
    {"file:///tmp/data/a.wx3", "file", "://", "", "", "", -1, "tmp/data", "a.wx3", "",
     PXUrlAbsolute, "file:///tmp/data/a.wx3"},
    {"file:////server/share/a.wx3", "file", "://", "", "", "//server", -1, "share", "a.wx3", "",
     PXUrlAbsolute, "file:////server/share/a.wx3"},
    {"file:///C:\\data\\a.wx3", "file", "://", "", "", "", -1, "C:/data", "a.wx3", "",
     PXUrlAbsolute, "file:///C:/data/a.wx3"},
    {"file://a.wx3?x=1", "file", "://", "", "", "", -1, "", "a.wx3?x=1", "", PXUrlAbsolute,
     "file:///a.wx3?x=1"},
    {"", "", "", "", "", "", -1, "", "", "", PXUrlRelative, ""},
};

// Every field is checked for every row, so a change to the splitting shows which part moved.
TEST(UrlParse, EveryFieldAndTheComposedText) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.text);
        const PXUrl url(c.text);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.separator(), c.separator);
        EXPECT_EQ(url.user(), c.user);
        EXPECT_EQ(url.password(), c.password);
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.resource(), c.resource);
        EXPECT_EQ(queryOf(url), c.query);
        EXPECT_EQ(url.kind(), c.kind);
        EXPECT_EQ(url.toString(), c.composed);
    }
}

// Assigning a text parses it from scratch: the old scheme, user, host, port and query are cleared,
// not merged.
TEST(UrlParse, AssigningATextDropsEverythingBefore) {
    PXUrl url("http://u:p@old:81/a/b?x=1&y=2");
    url = "rel/c?z=3";
    EXPECT_EQ(url.scheme(), "");
    EXPECT_EQ(url.user(), "");
    EXPECT_EQ(url.host(), "");
    EXPECT_EQ(url.port(), -1);
    EXPECT_EQ(queryOf(url), "z=3");
    EXPECT_EQ(url.toString(), "rel/c?z=3");
}

// setScheme lower-cases the name and sets the separator. It gives "://" for http and ftp (even
// from a ":" text), ":/" for file and ":" for mailto. For https the old separator's form is kept
// in these rows, so "pxcss:h/x" gets ":". A null scheme clears the name but leaves the separator.
TEST(UrlEdit, SetSchemeLowerCasesAndChoosesTheSeparator) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* expectScheme;
        const char* expectSeparator;
    };
    const Case cases[] = {
        {"HTTP://Host/x", "HTTP", "http", "://"}, {"x:y/z", "FTP", "ftp", "://"},
        {"http://h/x", "file", "file", ":/"},     {"http://h/x", "MailTo", "mailto", ":"},
        {"pxcss://h/x", "https", "https", "://"}, {"pxcss:h/x", "https", "https", ":"},
        {"http://h/x", nullptr, "", "://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PXUrl url(c.text);
        url.setScheme(c.scheme);
        EXPECT_EQ(url.scheme(), c.expectScheme);
        EXPECT_EQ(url.separator(), c.expectSeparator);
    }
}

// kind follows which parts are set: nothing is PXUrlEmpty and a resource alone is relative. A
// scheme without a host does not make the URL absolute, and toString then leaves the scheme out.
TEST(UrlEdit, KindFollowsSchemeHostPathAndUser) {
    PXUrl url;
    EXPECT_EQ(url.kind(), PXUrlEmpty);
    EXPECT_EQ(url.toString(), "");
    url.setResource("a.wx3");
    EXPECT_EQ(url.kind(), PXUrlRelative);
    url.setScheme("http"); // no host yet
    EXPECT_EQ(url.kind(), PXUrlRelative);
    EXPECT_EQ(url.toString(), "a.wx3");

    PXUrl withUser("rel/x");
    // A scheme and user with an empty host stays PXUrlEmpty even after a resource is set.
    withUser = "http://u@/x"; // scheme and user, empty host
    withUser.setResource("y");
    EXPECT_EQ(withUser.kind(), PXUrlEmpty);

    PXUrl absolute("http://h/x");
    // An absolute URL stays absolute with no resource and composes with a trailing slash.
    absolute.setResource(nullptr);
    EXPECT_EQ(absolute.kind(), PXUrlAbsolute);
    EXPECT_EQ(absolute.toString(), "http://h/");
}

TEST(UrlEdit, PortQueryAndSeparator) {
    PXUrl url("http://h:80/r?a=1");
    // A negative port is stored as -1, meaning none, which also drops ":80" from the composed
    // text.
    url.setPort(-7);
    EXPECT_EQ(url.port(), -1);
    // addQueryParameter appends even when the name is already there. queryValue returns the first
    // match, compares names with case, gives "" for a parameter added with a null value, and gives
    // null for a missing or null name.
    url.addQueryParameter("b", nullptr);
    url.addQueryParameter("a", "2");
    EXPECT_STREQ(url.queryValue("a"), "1");
    EXPECT_STREQ(url.queryValue("b"), "");
    EXPECT_EQ(url.queryValue("A"), nullptr);
    EXPECT_EQ(url.queryValue(nullptr), nullptr);
    EXPECT_EQ(url.toString(), "http://h/r?a=1&b=&a=2");
    // With a null separator the scheme runs straight into the host, and clearQuery removes the '?'
    // with the parameters.
    url.setSeparator(nullptr);
    url.clearQuery();
    EXPECT_EQ(url.toString(), "httph/r");

    const PXUrl twoNames("r?Cat=1&cat=2");
    const PXUrlQuery& query = twoNames.query();
    // The last argument selects case sensitivity. With true, only the second parameter's "cat"
    // matches. With false, "CAT" finds "Cat" first. A miss returns the end iterator.
    EXPECT_EQ(findUrlQueryParameter(query.begin(), query.end(), "cat", true)->value(), "2");
    EXPECT_EQ(findUrlQueryParameter(query.begin(), query.end(), "CAT", false)->value(), "1");
    EXPECT_EQ(findUrlQueryParameter(query.begin(), query.end(), "dog", false), query.end());
}

// toString shows the parts as stored. toEncodedString escapes blanks in the path as %20 and in a
// query value as '+', and escapes ':' as %3A, while '&' and '=' inside the value stay as they are.
TEST(UrlCompose, EncodedFormEscapesPathAndQuery) {
    PXUrl url("http://h/my dir/a b.wx3");
    url.addQueryParameter("q", "a b:c&d=e");
    EXPECT_EQ(url.toString(), "http://h/my dir/a b.wx3?q=a b:c&d=e");
    EXPECT_EQ(url.toEncodedString(), "http://h/my%20dir/a%20b.wx3?q=a+b%3Ac&d=e");
    EXPECT_EQ(url.pathAndQuery(true), "my%20dir/a%20b.wx3?q=a+b%3Ac&d=e");
    // authority joins user, password, host and port; with an empty user the password is left out
    // as well.
    EXPECT_EQ(PXUrl("http://u:p@h:9/x").authority(), "u:p@h:9");
    EXPECT_EQ(PXUrl("http://:p@h/x").authority(), "h");
}

// From a PXFilePath, backslashes become slashes and a drive or UNC path gives an absolute file
// URL. A bare name gives a relative URL whose path is ".".
TEST(UrlFilePath, FromAndToLocalPaths) {
    struct Case {
        const char* path;
        const char* urlPath;
        const char* resource;
        PXUrlKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"C:\\dir\\a.wx3", "C:/dir", "a.wx3", PXUrlAbsolute, "file:///C:/dir/a.wx3"},
        {"C:\\a.wx3", "C:", "a.wx3", PXUrlAbsolute, "file:///C:/a.wx3"},
        {"\\\\server\\share\\a.wx3", "//server/share", "a.wx3", PXUrlAbsolute,
         "file:////server/share/a.wx3"},
        {"a.wx3", ".", "a.wx3", PXUrlRelative, "./a.wx3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PXUrl url(PXFilePath(c.path, PXPathUtf8));
        EXPECT_EQ(url.scheme(), "file");
        EXPECT_EQ(url.path(), c.urlPath);
        EXPECT_EQ(url.resource(), c.resource);
        EXPECT_EQ(url.kind(), c.kind);
        EXPECT_EQ(url.toString(), c.text);
    }

    struct Back {
        const char* text;
        int status;
        const char* path;
    };
    // Back to a path: drive, rooted and UNC forms (with two or four slashes) give backslash paths,
    // and a relative name gives a relative path with its query dropped. A scheme other than
    // lower-case "file" is refused with UrlNotFile.
    const Back backs[] = {
        {"file:///C:/data/a.wx3", Status::Ok, "C:\\data\\a.wx3"},
        {"file://C:/data/a.wx3", Status::Ok, "C:\\data\\a.wx3"},
        // Rooted, not below the working folder.
        {"file:///tmp/data/a.wx3", Status::Ok, "\\tmp\\data\\a.wx3"},
        {"file:///a.wx3", Status::Ok, "\\a.wx3"},
        {"file://server/share/a.wx3", Status::Ok, "\\\\server\\share\\a.wx3"},
        {"file:////server/share/a.wx3", Status::Ok, "\\\\server\\share\\a.wx3"},
        {"images/a.wx3?x=1", Status::Ok, "images\\a.wx3"},
        {"FILE:///C:/a", Status::UrlNotFile, nullptr},
        {"http://h/a", Status::UrlNotFile, nullptr},
    };
    for (const Back& b : backs) {
        SCOPED_TRACE(b.text);
        // The output starts non-empty, so a refused conversion can be seen to leave it untouched.
        PXFilePath out("untouched", PXPathUtf8);
        EXPECT_EQ(PXUrl(b.text).toFilePath(out, true), b.status);
        EXPECT_STREQ(out.utf8Path(), b.path ? b.path : "untouched");
    }
    PXFilePath empty("x", PXPathUtf8);
    // An empty URL converts with Ok and clears what the output held.
    EXPECT_EQ(PXUrl().toFilePath(empty, true), Status::Ok);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(PercentCoding, EncodeAndDecodeTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // percentEncode escapes bytes above 0x7F and the characters in the second row, in upper-case
    // hex. It leaves reserved delimiters, control bytes and NUL as they are, so its output may
    // still hold a NUL.
    const Case encodes[] = {
        {"a b#c", "a%20b%23c"},
        {" \"#%+<>[\\]^`{|}~", "%20%22%23%25%2B%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E"},
        {"/?&=:@\x01\x7f-_.!*'()", "/?&=:@\x01\x7f-_.!*'()"},
        {"\xc3\xa9\xff", "%C3%A9%FF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : encodes)
        EXPECT_EQ(percentEncode(c.in), c.out) << c.in;

    // percentDecode turns '+' into a blank and reads hex in either case; a '%' without two
    // following characters stays literal.
    const Case decodes[] = {
        {"a+b%41", "a bA"},
        {"%zz", "\x53"},
        {"%c3%A9", "\xc3\xa9"},
        {"%", "%"},
        {"x%4", "x%4"},
        {"%%41", "\xe4"
                 "1"},
        {"%2B+", "+ "},
        {"%00z", std::string("\0z", 2)},
    };
    for (const Case& c : decodes)
        EXPECT_EQ(percentDecode(c.in), c.out) << c.in;

    // A null pointer encodes and decodes to the empty string.
    EXPECT_EQ(percentEncode(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(percentDecode(static_cast<const char*>(nullptr)), "");
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // Every byte value, NUL and '%' included, survives encode then decode.
    EXPECT_EQ(percentDecode(percentEncode(every)), every);
}

// A URL as written keeps the escapes of its reserved characters, which say where its parts begin
// and end: only the others are decoded, a malformed escape is refused, and a server is sent the
// escapes as they were written.
TEST(PercentCoding, ReservedEscapesStayAsWritten) {
    // Each case gives the results of decodeUnreservedEscapes and of percentDecodeName; nullopt is
    // the refusal of a malformed escape.
    struct Case {
        std::string in;
        std::optional<std::string> unreserved;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"a%20b%41%c3%A9", "a bA\xc3\xa9", "a bA\xc3\xa9"},
        {"%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25",
         "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25", ":/?#[]@!$&'()*+,;=%"},
        {"%2f%3f%40", "%2f%3f%40", "/?@"},
        {"a+b", "a+b", "a+b"},
        {"%7E%2D%2e%5f%00", std::string("~-._\0", 5), std::string("~-._\0", 5)},
        {"%zz", std::nullopt, std::nullopt},
        {"%4", std::nullopt, std::nullopt},
        {"x%", std::nullopt, std::nullopt},
        {"%g1", std::nullopt, std::nullopt},
        {"%%41", std::nullopt, std::nullopt},
    };
    // decodeUnreservedEscapes decodes each escape except those of reserved delimiters and of '%',
    // which stay in their written case. percentDecodeName decodes them all. Neither turns '+' into
    // a blank.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decodeUnreservedEscapes(c.in), c.unreserved);
        EXPECT_EQ(percentDecodeName(c.in), c.name);
    }

    // For a request: escapes as written, whatever they stand for and in whichever case, and the
    // bytes a request's path or query may hold as they are; every other byte escaped.
    struct Encode {
        std::string in;
        std::string request;
        std::string userInfo;
    };
    // percentEncodeKeepingEscapes leaves each well-formed escape untouched and turns a '%' that
    // starts none into %25. It escapes blanks, non-ASCII bytes, control bytes and the characters
    // in the last row. The user-info form also escapes ':', '@', '/' and '?'.
    const Encode encodes[] = {
        {"a%2Fb%3f c+d", "a%2Fb%3f%20c+d", "a%2Fb%3f%20c+d"},
        {"100% #1 %g", "100%25%20%231%20%25g", "100%25%20%231%20%25g"},
        {"\xc3\xa9%C3%A9%c3%a9", "%C3%A9%C3%A9%c3%a9", "%C3%A9%C3%A9%c3%a9"},
        {"%41%7E%22%3C%3E%7B%7D%60%5E%7C%09%7F%20", "%41%7E%22%3C%3E%7B%7D%60%5E%7C%09%7F%20",
         "%41%7E%22%3C%3E%7B%7D%60%5E%7C%09%7F%20"},
        {"aZ09-._~!$&'()*+,;=", "aZ09-._~!$&'()*+,;=", "aZ09-._~!$&'()*+,;="},
        {":@/?", ":@/?", "%3A%40%2F%3F"},
        {std::string("\"<>[\\]^`{|}\x7f\t\0", 14), "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7F%09%00",
         "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7F%09%00"},
    };
    for (const Encode& c : encodes) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percentEncodeKeepingEscapes(c.in), c.request);
        // Encoding the request form again returns it unchanged, so text that is already encoded
        // may pass through a second time.
        EXPECT_EQ(percentEncodeKeepingEscapes(c.request), c.request);
        EXPECT_EQ(percentEncodeUserInfoKeepingEscapes(c.in), c.userInfo);
    }

    // A parsed URL stores user, password and resource with their escapes. The request forms escape
    // only raw bytes such as the blank and the '"' in the query value, while toString and
    // toEncodedString leave the user info as written.
    PXUrl url("http://u%20s:p%40ss@h/dir%2Fx/a%2Fb+c d.wx4");
    url.addQueryParameter("img", "a%26b c\"");
    EXPECT_EQ(url.password(), "p%40ss");
    EXPECT_EQ(url.resource(), "a%2Fb+c d.wx4");
    EXPECT_EQ(url.toRequestString(),
              "http://u%20s:p%40ss@h/dir%2Fx/a%2Fb+c%20d.wx4?img=a%26b%20c%22");
    EXPECT_EQ(url.requestPathAndQuery(), "dir%2Fx/a%2Fb+c%20d.wx4?img=a%26b%20c%22");
    PXUrl blanks("http://u s:p w@h/x");
    EXPECT_EQ(blanks.toRequestString(), "http://u%20s:p%20w@h/x");
    EXPECT_EQ(blanks.toString(), "http://u s:p w@h/x");
    EXPECT_EQ(blanks.toEncodedString(), "http://u s:p w@h/x");
}

// A source is read as written: only its fragment goes, and its scheme is read decoded and in
// lower case, the rest keeping its escapes; a malformed escape before the fragment refuses it.
TEST(PercentCoding, AWrittenUrlKeepsAllButItsSchemesSpellingAndItsFragment) {
    struct Case {
        std::string written;
        std::optional<std::string> read;
    };
    // readWrittenUrl drops the fragment, decodes and lower-cases the scheme, and keeps every other
    // byte as written. A malformed escape after '#' goes with the fragment and is not refused, and
    // a text that is only a fragment reads as "".
    const Case cases[] = {
        {"http://h/a%20b%41.wx4?x=a%22b%3Cc%3E&y=%C3%a9",
         "http://h/a%20b%41.wx4?x=a%22b%3Cc%3E&y=%C3%a9"},
        {"HTTP://H/A.wx4#frag", "http://H/A.wx4"},
        {"http://h/a.wx4?x=1#f%zz", "http://h/a.wx4?x=1"},
        {"WVXLET://h/getimage?img=i", "wvxlet://h/getimage?img=i"},
        {"JpIp://h/a.jp2", "jpip://h/a.jp2"},
        {"fil%65:///tmp/a%20b.wx4", "file:///tmp/a%20b.wx4"},
        {"%66%69%6C%65:///x", "file:///x"},
        // An escaped ':' or '/' ends no scheme: the text is a relative name.
        {"file%3A//tmp/x", "file%3A//tmp/x"},
        {"images/a:b.wx4", "images/a:b.wx4"},
        {"http://u%20s:p%09w@h/%7F?q=%09", "http://u%20s:p%09w@h/%7F?q=%09"},
        {"#only", ""},
        {"http://h/a%zz.wx4", std::nullopt},
        {"http://h/a.wx4?x=%4", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readWrittenUrl(c.written), c.read) << c.written;
}

// What is shown of a source reads as a person wrote the name, not as the server is sent it; what
// would change the URL's form, break the line or show as nothing readable stays an escape.
TEST(PercentCoding, AUrlIsShownDecodedWhereItKeepsItsForm) {
    // decodeForDisplay decodes escapes that give printable ASCII or well-formed UTF-8. It keeps
    // escapes of delimiters and '%', of control bytes and of characters that act on a terminal or
    // reorder the line. A malformed escape stays as written without stopping the decoding after
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"file:///tmp/a%20b%41.wx4", "file:///tmp/a bA.wx4"},
        {"http://h/%C3%a9t%C3%A9.jp2", "http://h/\xC3\xA9t\xC3\xA9.jp2"},
        {"http://h/a%2Fb%3Fc%23d%25e%40f%26g%2Bh.wx4",
         "http://h/a%2Fb%3Fc%23d%25e%40f%26g%2Bh.wx4"},
        {"http://h/a%0D%0Ab%09c%00d%7Fe.wx4", "http://h/a%0D%0Ab%09c%00d%7Fe.wx4"},
        // A byte that is no part of well-formed UTF-8 stays, and so do the others above 0x7F.
        {"http://h/%FF%41%C3%A9.wx4", "http://h/%FFA%C3%A9.wx4"},
        {"http://h/a%zz%20.wx4", "http://h/a%zz%20.wx4"},
        // What would act on a terminal or reorder the line stays escaped, or is escaped when it
        // was written as it is; the characters around it are decoded as ever.
        {"http://h/a%C2%9Bb%E2%80%AEgpj%20%C3%A9.wx4",
         "http://h/a%C2%9Bb%E2%80%AEgpj \xC3\xA9.wx4"},
        {"http://h/a\033c\r\xE2\x80\xA8%zz.wx4", "http://h/a%1Bc%0D%E2%80%A8%zz.wx4"},
        {"wvxlet://h/getimage?img=a%22b%3Cc%3E", "wvxlet://h/getimage?img=a\"b<c>"},
    };
    for (const auto& [written, shown] : cases)
        EXPECT_EQ(decodeForDisplay(written), shown) << written;
}

TEST(UrlFilePath, TheDecodedNameOfAFile) {
    struct Case {
        const char* text;
        int status;
        const char* path;
    };
    // toDecodedFilePath decodes every escape, so %2F becomes a '/' inside a name, and keeps '+' as
    // it is. A malformed escape and an escape of NUL are refused each with its own status, leaving
    // the output untouched.
    const Case cases[] = {
        {"file:///tmp/a%20b%25%2B+%23.wx4", Status::Ok, "\\tmp\\a b%++#.wx4"},
        {"file:///tmp/d%2Fe.wx4", Status::Ok, "\\tmp\\d/e.wx4"},
        {"file:///tmp/a%zz.wx4", Status::UrlMalformedEscape, nullptr},
        {"file:///tmp/a%00b.wx4", Status::UrlZeroByte, nullptr},
        {"http://h/a.wx4", Status::UrlNotFile, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PXFilePath out("untouched", PXPathUtf8);
        EXPECT_EQ(PXUrl(c.text).toDecodedFilePath(out), c.status);
        EXPECT_STREQ(out.utf8Path(), c.path ? c.path : "untouched");
    }
}

} // namespace
} // namespace Parvix
