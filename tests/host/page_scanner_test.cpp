#include "host/PageTag.h"
#include "plugin/PluginIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Parvix::host {
namespace {

const std::string kClassId = "CLSID:" + std::string(kControlClassId);

// "CLSID:2b03..." as a page writer who prefers lower case would write it.
std::string lowerCaseClassId() {
    std::string id = kClassId;
    for (char& c : id)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return id;
}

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

const NameValues kObjectParams{{"src", "terrain.wx4"},
                               {"ContentURL", "http://host/content.wx4"},
                               {"imgSource", "http://host/img.wx4"},
                               {"helpURL", "help/index.html"},
                               {"type", "image/x-wavix-image"},
                               {"codetype", "image/jpeg2000"},
                               {"toolLocation", "bottom"}};

TEST(PageScanner, ObjectOfTheControlWithItsParams) {
    const PageTag tag = findPluginTag(objectPage());
    ASSERT_EQ(tag.kind, PageTag::Object);
    EXPECT_EQ(tag.params, kObjectParams);
    const NameValues attributes{{"classid", lowerCaseClassId()},
                                {"width", "640"},
                                {"height", "480"},
                                {"codetype", "image/x-wavix-image"},
                                {"type", "image/jp2"}};
    EXPECT_EQ(tag.attributes, attributes);
}

// The first value the found tag carries: an object's first param, an embed's src.
std::string firstValue(const PageTag& tag) {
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
        {"unterminated object", "<object classid=\"" + kClassId + "\"><param name=src value=a>",
         PageTag::None, ""},
        {"nothing", "<html><body><p>No image here.</p></body></html>", PageTag::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageTag tag = findPluginTag(c.page);
        EXPECT_EQ(tag.kind, c.kind);
        EXPECT_EQ(firstValue(tag), c.value);
    }
}

TEST(PageScanner, FakeTagsInCommentsAndTextElementsAreSkipped) {
    const std::string fakeObject =
        "<object classid=\"" + kClassId + "\"><param name=src value=fake></object>";
    const std::string real = "<embed src=\"real.wx4\">";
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageTag tag = findPluginTag(c.page);
        EXPECT_EQ(tag.kind, PageTag::Embed);
        const std::string* src = tag.attributes.empty() ? nullptr : &tag.attributes.back().second;
        EXPECT_EQ(src ? *src : "(none)", c.src);
    }
}

// The page the plug-in's pluggable protocol answers a jpip: or wvxlet: URL with: the URL goes in
// unescaped twice, the object tag is written with "/>", and a zero byte ends the page.
TEST(PageScanner, PageOfTheProtocolHandler) {
    const std::string url = "jpip://server/<embed src=x>.jp2?a=1&b=<2>";
    std::string page = "<html><head><title>" + url + "</title></head><body><object classid=\"" +
                       kClassId +
                       "\" width=\"100%\" height=\"100%\" /><param name=\"src\" value=\"" + url +
                       "\"/></object></body></html>";
    page.push_back('\0');
    const PageTag tag = findPluginTag(page);
    ASSERT_EQ(tag.kind, PageTag::Object);
    EXPECT_EQ(tag.params, (NameValues{{"src", url}}));
}

// Every prefix of a page either holds the tag whole, and gives what the whole page gives, or
// gives nothing.
TEST(PageScanner, CutPagesGiveTheTagOnlyWhenItIsWhole) {
    const std::string embedPage = "<html><!-- <embed src=no> --><script>x = '<embed>'</script>"
                                  "<p>text &amp; more</p><EMBED src=\"a&amp;b.wx4\" width=320 "
                                  "height='200' toolLocation=left>trailing</html>";
    const std::string pages[] = {objectPage(), embedPage};
    for (const std::string& page : pages) {
        const PageTag whole = findPluginTag(page);
        ASSERT_NE(whole.kind, PageTag::None);
        const std::size_t end =
            whole.kind == PageTag::Object ? page.find("</object>") + 9 : page.find(">trailing") + 1;
        for (std::size_t cut = 0; cut <= page.size(); ++cut) {
            SCOPED_TRACE(cut);
            const PageTag tag = findPluginTag(std::string_view(page).substr(0, cut));
            if (cut < end) {
                EXPECT_EQ(tag.kind, PageTag::None);
                continue;
            }
            EXPECT_EQ(tag.kind, whole.kind);
            EXPECT_EQ(tag.attributes, whole.attributes);
            EXPECT_EQ(tag.params, whole.params);
        }
    }
}

TEST(PageScanner, LimitsOnPageSizeAndCounts) {
    std::string page = "<embed src=a>";
    page.resize(kMaxPageBytes, ' ');
    EXPECT_EQ(findPluginTag(page).kind, PageTag::Embed);
    page.push_back(' ');
    EXPECT_EQ(findPluginTag(page).kind, PageTag::None);

    // Nested as deep as it can be: still read, and quickly; any number of elements side by side.
    std::string nested;
    for (std::size_t i = 0; i < kMaxPageDepth; ++i)
        nested += "<div>";
    EXPECT_EQ(findPluginTag(nested + "<embed src=a>").kind, PageTag::Embed);
    EXPECT_EQ(findPluginTag("<p>" + nested + "<embed src=a>").kind, PageTag::None);
    std::string wide;
    for (std::size_t i = 0; i < 4 * kMaxPageDepth; ++i)
        wide += "<p>x</p><br><img src=i>";
    EXPECT_EQ(findPluginTag(wide + "<embed src=a>").kind, PageTag::Embed);

    std::string embed = "<embed";
    std::string object = "<object classid=" + kClassId + ">";
    for (int i = 0; i < 1000; ++i) {
        embed += " a" + std::to_string(i) + "=" + std::to_string(i);
        object += "<param name=p" + std::to_string(i) + " value=" + std::to_string(i) + ">";
    }
    const PageTag manyAttributes = findPluginTag(embed + "><embed src=b>");
    ASSERT_EQ(manyAttributes.kind, PageTag::Embed);
    EXPECT_EQ(manyAttributes.attributes.size(), kMaxTagAttributes);
    EXPECT_EQ(manyAttributes.attributes.back().first, "a" + std::to_string(kMaxTagAttributes - 1));
    const PageTag manyParams = findPluginTag(object + "</object>");
    ASSERT_EQ(manyParams.kind, PageTag::Object);
    EXPECT_EQ(manyParams.params.size(), kMaxObjectParams);
}

TEST(PageScanner, ObjectAndEmbedFormsOfATag) {
    const PageTag object = findPluginTag(objectPage());
    NameValues asEmbed{{"type", "image/jp2"}, {"codetype", "image/x-wavix-image"}};
    asEmbed.insert(asEmbed.end(), kObjectParams.begin(), kObjectParams.end());
    EXPECT_EQ(embedAttributes(object), asEmbed);
    EXPECT_EQ(objectParams(object), kObjectParams);

    const PageTag embed = findPluginTag("<embed src=a.wx4 TYPE=image/x-wavix-image width=9>");
    const NameValues attributes{{"src", "a.wx4"}, {"type", "image/x-wavix-image"}, {"width", "9"}};
    EXPECT_EQ(embedAttributes(embed), attributes);
    EXPECT_EQ(objectParams(embed), attributes);

    const PageTag none;
    EXPECT_TRUE(embedAttributes(none).empty());
    EXPECT_TRUE(objectParams(none).empty());
}

TEST(PageScanner, TagOfACommandLineSource) {
    const PageTag url = tagForSource("https://host/a b.wx4", "image/x-wavix-image");
    EXPECT_EQ(url.kind, PageTag::Embed);
    EXPECT_EQ(embedAttributes(url),
              (NameValues{{"src", "https://host/a b.wx4"}, {"type", "image/x-wavix-image"}}));
    EXPECT_EQ(objectParams(tagForSource("wvxlet://server/image")),
              (NameValues{{"src", "wvxlet://server/image"}}));
    EXPECT_EQ(tagForSource("/images/100% of a+b.wx4").attributes,
              (NameValues{{"src", "file:///images/100%25%20of%20a%2Bb.wx4"}}));
    const std::string relative = tagForSource("maps/terrain.tif").attributes.front().second;
    EXPECT_EQ(relative,
              "file://" + (std::filesystem::current_path() / "maps/terrain.tif").string());
}

} // namespace
} // namespace Parvix::host
