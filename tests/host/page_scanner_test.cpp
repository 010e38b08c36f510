/*
 * Tests findPluginTag, which reads a page the way an HTML5 browser does and returns the first
 * plug-in tag it shows: an embed, or an object whose classid is "CLSID:" plus the control's id in
 * any letter case, with attribute names lower-cased, values decoded and, for an object, its own
 * params in page order. Pages are built from kClassId, lowerCaseClassId and objectPage, and each
 * test compares the returned PageTag's kind, attributes, params and tooDeep. Later tests check the
 * size, depth and count limits, the helpers that give a tag in embed or object form, and
 * tagForSource for a command-line source.
 */
#include "host/PageTag.h"
#include "plugin/PluginIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Parvix::host {
namespace {

// The only classid form taken as the control; the "class id in braces" and "without its scheme"
// cases show that other spellings of the same id give no tag.
const std::string kClassId = "CLSID:" + std::string(kControlClassId);

// "CLSID:2b03..." as a page writer who prefers lower case would write it.
std::string lowerCaseClassId() {
    // Only ASCII A to Z are shifted, so digits, dashes and the colon stay: "CLSID:" becomes
    // "clsid:".
    std::string id = kClassId;
    for (char& c : id)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return id;
}

// The object's own type and codetype attributes differ from its type and codetype params, so
// ObjectAndEmbedFormsOfATag can tell which source each form takes. The mixed-case param names show
// that param names are kept as written.
std::string objectPage() {
    return "<!DOCTYPE html><html><head><title>Terrain</title></head><body>\n"
           "<object classid=\"" +
           lowerCaseClassId() +
           "\" width=\"640\" height=\"480\" codetype=\"image/x-wavix-image\" "
           "type=\"image/jp2\">\n"
           "  <param name=\"src\" value=\"terrain.wx4\">\n"
           "  <param name=\"ContentURL\" value=\"http://host/content.wx4\">\n"
           "  <param name=\"imgSource\" value=\"http://host/img.wx4\">\n"
           "  <param name=\"helpURL\" value=\"help/index.html\">\n"
           "  <param name=\"type\" value=\"image/x-wavix-image\">\n"
           "  <param name=\"codetype\" value=\"image/jpeg2000\">\n"
           "  <param name=\"toolLocation\" value=\"bottom\">\n"
           "</object>\n</body></html>\n";
}

// Params are expected in page order, with names such as ContentURL keeping their case, unlike
// attribute names.
const NameValues kObjectParams{{"src", "terrain.wx4"},
                               {"ContentURL", "http://host/content.wx4"},
                               {"imgSource", "http://host/img.wx4"},
                               {"helpURL", "help/index.html"},
                               {"type", "image/x-wavix-image"},
                               {"codetype", "image/jpeg2000"},
                               {"toolLocation", "bottom"}};

TEST(PageScanner, ObjectOfTheControlWithItsParams) {
    const PageTag tag = findPluginTag(objectPage());
    // ASSERT rather than EXPECT, so params and attributes are not compared when a wrong kind was
    // found.
    ASSERT_EQ(tag.kind, PageTag::Object);
    EXPECT_EQ(tag.params, kObjectParams);
    // The classid value comes back in lower case as written: only the match is case-insensitive,
    // and the value itself is not rewritten.
    const NameValues attributes{{"classid", lowerCaseClassId()},
                                {"width", "640"},
                                {"height", "480"},
                                {"codetype", "image/x-wavix-image"},
                                {"type", "image/jp2"}};
    EXPECT_EQ(tag.attributes, attributes);
}

// The first value the found tag carries: an object's first param, an embed's src.
std::string firstValue(const PageTag& tag) {
    // A None tag has empty attributes, so it yields "" here, which is what the cases expect for
    // pages without a tag.
    const NameValues& values = tag.kind == PageTag::Object ? tag.params : tag.attributes;
    return values.empty() ? std::string() : values.front().second;
}

TEST(PageScanner, FindsWhicheverTagComesFirst) {
    const std::string object =
        "<object classid=\"" + kClassId + "\"><param name=\"src\" value=\"object.wx4\"></object>";
    const std::string embed = "<embed src=\"embed.wx4\" type=\"image/x-wavix-image\">";
    struct Case {
        const char* what;
        std::string page;
        PageTag::Kind kind;
        std::string value;
    };
    // The object carrying a fallback embed stays the found tag. An object with another classid is
    // passed over, but an embed inside it is still found. In the nested case, "inner" belongs to
    // the inner object, and "outer" counts even though it comes after the inner object closes.
    const Case cases[] = {
        {"object, then embed", object + embed, PageTag::Object, "object.wx4"},
        {"embed, then object", embed + object, PageTag::Embed, "embed.wx4"},
        {"the object's own fallback embed",
         "<object classid=\"" + kClassId + "\"><param name=src value=object.wx4>" + embed +
             "</object>",
         PageTag::Object, "object.wx4"},
        {"another control, its params ignored, its fallback embed taken",
         "<object classid=\"CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000\">"
         "<param name=\"src\" value=\"movie.swf\">" +
             embed + "</object>",
         PageTag::Embed, "embed.wx4"},
        {"another control only",
         "<object classid=\"CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000\"></object>", PageTag::None,
         ""},
        {"class id in braces",
         "<object classid=\"CLSID:{" + std::string(kControlClassId) + "}\"></object>",
         PageTag::None, ""},
        {"class id without its scheme",
         "<object classid=\"" + std::string(kControlClassId) + "\"></object>", PageTag::None, ""},
        {"no classid", "<object data=\"a.wx4\"><param name=src value=a></object>", PageTag::None,
         ""},
        {"nested object's params are its own",
         "<object classid=\"" + kClassId +
             "\"><object data=x><param name=src value=inner></object>"
             "<param name=src value=outer></object>",
         PageTag::Object, "outer"},
        {"uppercase tags and names",
         "<HTML><BODY><OBJECT CLASSID=\"" + kClassId +
             "\"><PARAM NAME=\"src\" VALUE=\"upper.wx4\"></OBJECT>",
         PageTag::Object, "upper.wx4"},
        {"object the page ends in", "<object classid=\"" + kClassId + "\"><param name=src value=a>",
         PageTag::Object, "a"},
        {"nothing", "<html><body><p>No image here.</p></body></html>", PageTag::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageTag tag = findPluginTag(c.page);
        EXPECT_EQ(tag.kind, c.kind);
        // Only the first value is compared, which is enough to tell which of the page's tags was
        // taken.
        EXPECT_EQ(firstValue(tag), c.value);
    }
}

TEST(PageScanner, FakeTagsInCommentsAndTextElementsAreSkipped) {
    const std::string fakeObject =
        "<object classid=\"" + kClassId + "\"><param name=src value=fake></object>";
    const std::string real = "<embed src=\"real.wx4\">";
    // Each prefix hides a fake tag the way a browser does. "<!-->" and "<!--->" are whole
    // comments. "</scripts>" does not end a script, while "</SCRIPT >" with its space does. "<!"
    // and "</ " followed by a non-letter open bogus comments. A lone '<' that no letter follows is
    // text.
    const std::string hiding[] = {
        "<!-- " + fakeObject + " <embed src=fake> -->",
        "<!---->",
        "<!-->" + std::string("<!--->"),
        "<script>document.write('" + fakeObject + "<embed src=fake>');</script>",
        "<SCRIPT type=\"text/javascript\">var s = \"</scripts><embed src=fake>\";</SCRIPT >",
        "<style>/* <embed src=fake> */</style>",
        "<title>" + fakeObject + "</title>",
        "<textarea><embed src=fake></textarea>",
        "<noembed><embed src=fake></noembed>",
        "<!DOCTYPE html><?xml version=\"1.0\"?>",
        "<! <embed src=fake> >",
        "</ <embed src=fake> >",
        "a < b, 3<4 <",
    };
    for (const std::string& before : hiding) {
        SCOPED_TRACE(before);
        // The real embed comes after each prefix, so scanning must resume correctly once the
        // hidden part ends.
        const PageTag tag = findPluginTag(before + real);
        ASSERT_EQ(tag.kind, PageTag::Embed);
        EXPECT_EQ(tag.attributes, (NameValues{{"src", "real.wx4"}}));
    }
}

TEST(PageScanner, AttributeSyntax) {
    struct Case {
        const char* tag;
        NameValues attributes;
    };
    // Names are lower-cased, and the first of duplicate names wins. A bare name gets "". A leading
    // '=' is part of a name. "src=>" gives an empty value. A '/' between attributes only separates
    // them.
    const Case cases[] = {
        {"<EMBED SRC='a b.wx4' Width=100 HEIGHT=\"50\" hidden>",
         {{"src", "a b.wx4"}, {"width", "100"}, {"height", "50"}, {"hidden", ""}}},
        {"<embed src = \"x.wx4\" />", {{"src", "x.wx4"}}},
        // A '/' of an unquoted value is part of it, even just before '>'.
        {"<embed src=http://host/dir/>", {{"src", "http://host/dir/"}}},
        {"<embed src=a.wx4/>", {{"src", "a.wx4/"}}},
        {"<embed src='say \"hi\"' alt=\"it's\">", {{"src", "say \"hi\""}, {"alt", "it's"}}},
        {"<embed src=\"a\"type=\"b\">", {{"src", "a"}, {"type", "b"}}},
        {"<embed src=first SRC=second Src=third>", {{"src", "first"}}},
        {"<embed\nsrc\t=\r\n'tab.wx4'\f>", {{"src", "tab.wx4"}}},
        {"<embed src=\"a>b\" x=<y>", {{"src", "a>b"}, {"x", "<y"}}},
        {"<embed =odd src=a>", {{"=odd", ""}, {"src", "a"}}},
        {"<embed src=>", {{"src", ""}}},
        {"<embed/src=a/ type=b>", {{"src", "a/"}, {"type", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const PageTag tag = findPluginTag(c.tag);
        ASSERT_EQ(tag.kind, PageTag::Embed);
        EXPECT_EQ(tag.attributes, c.attributes);
    }
}

TEST(PageScanner, UrlWrittenWithReferencesComesBackExactly) {
    // Each of ", <, >, &, ' is written as a reference in the page, and the decoded value must
    // equal the raw URL in an attribute and in a param alike.
    const std::string url = "http://host/a.wx4?q=\"<>&'x'";
    const std::string written = "http://host/a.wx4?q=&quot;&lt;&gt;&amp;&#39;x&apos;";
    const PageTag embed = findPluginTag("<embed src=\"" + written + "\">");
    EXPECT_EQ(embed.attributes, (NameValues{{"src", url}}));
    const PageTag object = findPluginTag("<object classid='" + kClassId +
                                         "'><param name=src value='" + written + "'></object>");
    EXPECT_EQ(object.params, (NameValues{{"src", url}}));
}

TEST(PageScanner, CharacterReferences) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string written;
        std::string decoded;
    };
    // For numeric references, zero, surrogates, anything past U+10FFFF and digit runs too long to
    // fit all become U+FFFD. "&#" or "&#x" without digits stays as written. A missing ';' still
    // decodes the digits: "&#6a;" gives byte 6 followed by "a;". Hex takes x or X, and leading
    // zeros are allowed.
    const Case cases[] = {
        {"&#65;&#x41;&#X41;&#00065;", "AAAA"},
        {"&#xE9;", "\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#xFFFF;", "\xEF\xBF\xBF"},
        {"&#0;", replacement},
        {"&#x0000;", replacement},
        {"&#xD800;&#57343;", replacement + replacement},
        {"&#x110000;", replacement},
        {"&#99999999999999999999999;", replacement},
        {"&#xFFFFFFFFFFFFFFFF41;", replacement},
        {"&#;&#x;&#65&#6a;&#xG;", "&#;&#x;A\x06"
                                  "a;&#xG;"},
        // The whole table of named references, and the legacy ones without their ';' unless a
        // letter, digit or '=' follows, as in "&copy=1" of a query.
        {"&nbsp;&AMP;&amp&lt &copy;", "\xC2\xA0&&< \xC2\xA9"},
        {"&notit; &noti &copy=1 &amp=x &notin;", "&notit; &noti &copy=1 &amp=x \xE2\x88\x89"},
        // 128 to 159 are read as windows-1252.
        {"&#128;&#x9F;&#150;&#xA9;", "\xE2\x82\xAC\xC5\xB8\xE2\x80\x93\xC2\xA9"},
        {"&amp;lt;", "&lt;"},
        {"&&amp;&", "&&&"},
        {"a&b=c&d", "a&b=c&d"},
        // Controls and noncharacters written as themselves stay, as with their references; NUL
        // alone becomes U+FFFD.
        {"a\x0B"
         "b\x01\x08\x0E\x1F\x7F",
         "a\x0B"
         "b\x01\x08\x0E\x1F\x7F"},
        {"\xEF\xB7\x90\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBF\xF4\x8F\xBF\xBE",
         "\xEF\xB7\x90\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBF\xF4\x8F\xBF\xBE"},
        {"&#x0B;&#1;&#xFDD0;", "\x0B\x01\xEF\xB7\x90"},
        {std::string("a\0b", 3), "a" + replacement + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Each value sits alone in src, so the first attribute is the decoded value.
        const PageTag tag = findPluginTag("<embed src=\"" + c.written + "\">");
        ASSERT_EQ(tag.kind, PageTag::Embed);
        EXPECT_EQ(tag.attributes.front().second, c.decoded);
    }
}

TEST(PageScanner, ReadAsABrowserReadsIt) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string page;
        std::string src;
    };
    // Elements that are never rendered (template, select contents, objects in SVG or MathML) do
    // not count, while HTML inside foreignObject does. In a table, the stray embed is moved ahead
    // of the table, but the first embed in page order still wins.
    const Case cases[] = {
        {"a comment ends at --!>", "<!-- <embed src=fake> --!><embed src=real>", "real"},
        {"<!--> is a whole comment", "<!--><embed src=real>--><embed src=b>", "real"},
        {"CR and CRLF are newlines", "<embed src=\"x\ry\r\nz\">", "x\ny\nz"},
        {"NUL in a value", std::string("<embed src=\"a\0b\">", 17), "a" + replacement + "b"},
        {"NUL in a name", std::string("<embed s\0rc=a src=b>", 20), "b"},
        {"template content is never shown", "<template><embed src=t></template><embed src=real>",
         "real"},
        {"a select drops it", "<select><embed src=s></select><embed src=real>", "real"},
        {"an SVG object is no HTML object",
         "<svg><object classid=\"" + kClassId +
             "\"><param name=src value=svg></object></svg><embed src=real>",
         "real"},
        {"nor a MathML one",
         "<math><object classid=\"" + kClassId +
             "\"><param name=src value=math></object></math><embed src=real>",
         "real"},
        {"HTML inside SVG's foreignObject is shown",
         "<svg><foreignObject><embed src=real></foreignObject></svg>", "real"},
        {"a table moves its stray embed ahead of it, page order counts",
         "<table><tr><td><embed src=real></td></tr><embed src=later></table>", "real"},
        {"CDATA where a table holds MathML text (the parser aborted on it)",
         "<table><tr><math><mtext><![CDATA[x]]>x</table><embed src=real>", "real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageTag tag = findPluginTag(c.page);
        EXPECT_EQ(tag.kind, PageTag::Embed);
        // The last attribute is used: in the "NUL in a name" case the first attribute is named s,
        // U+FFFD, rc, so src=b is the last one. "(none)" stands in for a tag without attributes.
        const std::string* src = tag.attributes.empty() ? nullptr : &tag.attributes.back().second;
        EXPECT_EQ(src ? *src : "(none)", c.src);
    }
    // A name that is a NUL alone is U+FFFD, as in a browser; the parser alone gave an empty name.
    EXPECT_EQ(findPluginTag(std::string("<embed \0 src=b>", 15)).attributes,
              (NameValues{{replacement, ""}, {"src", "b"}}));
}

// The page the plug-in's pluggable protocol answers a jpip: or wvxlet: URL with: the URL goes in
// unescaped twice, the object tag is written with "/>", and a zero byte ends the page.
TEST(PageScanner, PageOfTheProtocolHandler) {
    // The URL holds an embed tag and bare '<', '>' and '&'. Inside the title it is raw text, so
    // the embed is hidden, and inside the quoted value '>' does not end the tag.
    const std::string url = "jpip://server/<embed src=x>.jp2?a=1&b=<2>";
    std::string page = "<html><head><title>" + url + "</title></head><body><object classid=\"" +
                       kClassId +
                       "\" width=\"100%\" height=\"100%\" /><param name=\"src\" value=\"" + url +
                       "\"/></object></body></html>";
    // The zero byte comes after </html>, outside any tag, so it changes no value.
    page.push_back('\0');
    const PageTag tag = findPluginTag(page);
    ASSERT_EQ(tag.kind, PageTag::Object);
    EXPECT_EQ(tag.params, (NameValues{{"src", url}}));
}

// A page is read whole, as a browser reads it: one cut short gives no tag before the tag's start
// is there whole, and from there the same tag, an object with the params the cut page holds (it
// is closed where the page ends).
TEST(PageScanner, APageEndingInAnObjectShowsIt) {
    // Fakes in a comment and in a script come before the real EMBED, whose src holds "&amp;". The
    // trailing text after its '>' is not part of it.
    const std::string embedPage = "<html><!-- <embed src=no> --><script>x = '<embed>'</script>"
                                  "<p>text &amp; more</p><EMBED src=\"a&amp;b.wx4\" width=320 "
                                  "height='200' toolLocation=left>trailing</html>";
    const std::string pages[] = {objectPage(), embedPage};
    for (const std::string& page : pages) {
        const PageTag whole = findPluginTag(page);
        ASSERT_NE(whole.kind, PageTag::None);
        // The start is found by the tag's literal text. The end is the first '>' after it, which
        // works because neither page has a '>' inside that tag's values.
        const std::size_t start = page.find(whole.kind == PageTag::Object ? "<object" : "<EMBED");
        const std::size_t end = page.find('>', start) + 1;
        // The cut runs up to and including page.size(), so the last pass scans the whole page.
        for (std::size_t cut = 0; cut <= page.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::string_view shown = std::string_view(page).substr(0, cut);
            const PageTag tag = findPluginTag(shown);
            // Until the start tag's closing '>' is present, the tag is not complete, and no kind
            // is reported.
            if (cut < end) {
                EXPECT_EQ(tag.kind, PageTag::None);
                continue;
            }
            EXPECT_EQ(tag.kind, whole.kind);
            EXPECT_EQ(tag.attributes, whole.attributes);
            // The params whose tags the cut page holds whole.
            std::size_t held = 0;
            // Counts each "<param" that has some '>' after it in the cut. For every param but the
            // last that '>' is its own, so only the last one's completeness decides.
            for (std::size_t at = shown.find("<param");
                 at != std::string_view::npos && shown.find('>', at) != std::string_view::npos;
                 at = shown.find("<param", at + 1))
                ++held;
            // The cut tag must carry exactly the first held params of the whole tag, in the same
            // order.
            EXPECT_EQ(tag.params, NameValues(whole.params.begin(),
                                             whole.params.begin() + std::ptrdiff_t(held)));
        }
    }
    // Complete pages, as a browser shows them.
    const PageTag unclosed = findPluginTag("<!DOCTYPE html><object classid=\"" + kClassId +
                                           "\"><param name=src value=a.wx4></body></html>");
    EXPECT_EQ(unclosed.kind, PageTag::Object);
    EXPECT_EQ(unclosed.params, (NameValues{{"src", "a.wx4"}}));
}

// The depth the page's elements stand at once parsed, not the tags as written: elements whose end
// tags a valid page leaves out are closed by what follows them, and end tags that close nothing,
// or hide in attributes, comments and scripts, close nothing. Past the depth, or past the sum of
// depths at its tags (the parser walks its open elements at each one), a page is not parsed, and
// that is told apart from a page without a tag.
TEST(PageScanner, LimitsOnPageSizeAndNesting) {
    std::string page = "<embed src=a>";
    // Exactly kMaxPageBytes is read. One more byte gives None, and tooDeep stays false, since size
    // is a separate limit from depth.
    page.resize(kMaxPageBytes, ' ');
    EXPECT_EQ(findPluginTag(page).kind, PageTag::Embed);
    page.push_back(' ');
    EXPECT_EQ(findPluginTag(page).kind, PageTag::None);
    EXPECT_FALSE(findPluginTag(page).tooDeep);

    const auto repeated = [](std::string_view unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    // Each bold element is closed by its division's end, and opened again, with all before it,
    // by the next: the parser's work grows with the cube of their number.
    const auto reopened = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += "<div><b id=" + std::to_string(i) + "></div>";
        return text;
    };
    // One beyond the depth limit: each repeat in the cases below would overflow the depth if its
    // elements stayed open.
    const std::size_t past = kMaxPageDepth + 1;
    struct Case {
        const char* what;
        std::string page;
        bool read;
    };
    // The true cases show that elements closed by their next sibling (p, li, dt and dd, tr and td,
    // option) and self-closed SVG shapes do not add up. The false cases show that end tags which
    // match nothing, or hide in values, comments and scripts, free no depth. Each "<table><td>"
    // opens table, tbody, tr and td, four elements, so past / 4 + 1 repeats go past the limit.
    const Case cases[] = {
        {"nested as deep as may be", repeated("<div>", kMaxPageDepth) + "<embed src=a>", true},
        {"any number side by side",
         repeated("<p>x</p><br><img src=i>", 4 * kMaxPageDepth) + "<embed src=a>", true},
        {"paragraphs after the embed",
         "<!DOCTYPE html><title>t</title><embed src=a>" + repeated("<p>text ", past), true},
        {"paragraphs before it", repeated("<p>text ", past) + "<embed src=a>", true},
        {"list items", "<ul>" + repeated("<li>item ", past) + "</ul><embed src=a>", true},
        {"definitions", "<dl>" + repeated("<dt>term<dd>said ", past) + "</dl><embed src=a>", true},
        {"table rows and cells",
         "<table>" + repeated("<tr><td>a<td>b", past) + "</table><embed src=a>", true},
        {"options", "<select>" + repeated("<option>o", past) + "</select><embed src=a>", true},
        {"inline SVG of many shapes",
         "<svg>" + repeated("<path d='M0 0'/>", past) + "</svg><embed src=a>", true},
        {"one deeper", "<span>" + repeated("<div>", kMaxPageDepth) + "<embed src=a>", false},
        {"end tags that close nothing", repeated("<div></x>", past) + "<embed src=a>", false},
        {"end tags in attribute values", repeated("<div title='</div>'>", past) + "<embed src=a>",
         false},
        {"end tags in comments", repeated("<div><!--</div>-->", past) + "<embed src=a>", false},
        {"end tags in scripts", repeated("<div><script>'</div>'</script>", past) + "<embed src=a>",
         false},
        {"tables in cells", repeated("<table><td>", past / 4 + 1) + "<embed src=a>", false},
        {"formatting elements closed by others' ends, all opened again at each next one",
         reopened(1500) + "<embed src=a>", false},
        {"a foreign element named as a table's part (the parser aborted on this page)",
         "<math><tbody><mo><table><table><td><col><b><template></template></body><embed src=a>",
         false},
        {"deep, then many tags at that depth",
         repeated("<span>", kMaxPageDepth / 2) + repeated("<div></div>", 20000) + "<embed src=a>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageTag tag = findPluginTag(c.page);
        EXPECT_EQ(tag.kind, c.read ? PageTag::Embed : PageTag::None);
        // Told apart from a page that embeds nothing.
        EXPECT_EQ(tag.tooDeep, !c.read);
    }
    // A page at exactly the depth limit, with no tag, is read in full: not tooDeep, just without a
    // tag.
    EXPECT_FALSE(findPluginTag(repeated("<div>", kMaxPageDepth)).tooDeep);

    std::string embed = "<embed";
    std::string object = "<object classid=" + kClassId + ">";
    for (int i = 0; i < 1000; ++i) {
        embed += " a" + std::to_string(i) + "=" + std::to_string(i);
        object += "<param name=p" + std::to_string(i) + " value=" + std::to_string(i) + ">";
    }
    // The first embed is still taken, with its 1000 attributes cut to the first kMaxTagAttributes.
    // The later embed with src=b is not chosen in its place.
    const PageTag manyAttributes = findPluginTag(embed + "><embed src=b>");
    ASSERT_EQ(manyAttributes.kind, PageTag::Embed);
    EXPECT_EQ(manyAttributes.attributes.size(), kMaxTagAttributes);
    // The last attribute kept is a(kMaxTagAttributes-1), so the cap keeps the earliest attributes
    // and drops later ones.
    EXPECT_EQ(manyAttributes.attributes.back().first, "a" + std::to_string(kMaxTagAttributes - 1));
    const PageTag manyParams = findPluginTag(object + "</object>");
    ASSERT_EQ(manyParams.kind, PageTag::Object);
    EXPECT_EQ(manyParams.params.size(), kMaxObjectParams);
}

TEST(PageScanner, ObjectAndEmbedFormsOfATag) {
    const PageTag object = findPluginTag(objectPage());
    // The embed form of an object is its type attribute, then its codetype attribute, then all of
    // its params. Classid, width and height are left out, and the params' own type and codetype
    // follow the attributes' ones.
    NameValues asEmbed{{"type", "image/jp2"}, {"codetype", "image/x-wavix-image"}};
    asEmbed.insert(asEmbed.end(), kObjectParams.begin(), kObjectParams.end());
    EXPECT_EQ(embedAttributes(object), asEmbed);
    EXPECT_EQ(objectParams(object), kObjectParams);

    const PageTag embed = findPluginTag("<embed src=a.wx4 TYPE=image/x-wavix-image width=9>");
    const NameValues attributes{{"src", "a.wx4"}, {"type", "image/x-wavix-image"}, {"width", "9"}};
    EXPECT_EQ(embedAttributes(embed), attributes);
    // For an embed both forms are its attributes unchanged, with the name TYPE lower-cased like
    // the rest.
    EXPECT_EQ(objectParams(embed), attributes);

    const PageTag none;
    // A default PageTag is None, and both forms of it are empty.
    EXPECT_TRUE(embedAttributes(none).empty());
    EXPECT_TRUE(objectParams(none).empty());
}

TEST(PageScanner, TagOfACommandLineSource) {
    // A URL source is kept as written, space included, and the optional type becomes the second
    // attribute.
    const PageTag url = tagForSource("https://host/a b.wx4", "image/x-wavix-image");
    EXPECT_EQ(url.kind, PageTag::Embed);
    EXPECT_EQ(embedAttributes(url),
              (NameValues{{"src", "https://host/a b.wx4"}, {"type", "image/x-wavix-image"}}));
    EXPECT_EQ(objectParams(tagForSource("wvxlet://server/image")),
              (NameValues{{"src", "wvxlet://server/image"}}));
    // An absolute path becomes a file URL with '%' escaped as %25, space as %20 and '+' as %2B,
    // while '/' stays.
    EXPECT_EQ(tagForSource("/images/100% of a+b.wx4").attributes,
              (NameValues{{"src", "file:///images/100%25%20of%20a%2Bb.wx4"}}));
    // A relative path is resolved against the current directory before becoming a file URL.
    const std::string relative = tagForSource("maps/terrain.tif").attributes.front().second;
    EXPECT_EQ(relative,
              "file://" + (std::filesystem::current_path() / "maps/terrain.tif").string());
}

} // namespace
} // namespace Parvix::host
