// Text from outside on each route by which it reaches a screen or a terminal, as one table: every
// character that would act there rather than show, and every byte of no UTF-8 character, comes
// out as an escape in the form of its route (a URL's %XX, else \xNN and \u{...}), with the text
// around it as it was, and nothing of it raw.
#include "host/SourceUrl.h"
#include "host/TerminalLine.h"
#include "host/ViewerSession.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/Ui.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/ui/CMeasurementPrefs.h"
#include "plugin/ui/ImagePropPages_internal.h"
#include "support/path/PXTextEncoding.h"
#include "support/url/PXUrl.h"
#include "support/util/PXText.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;

// The characters that show nothing of their own but are no format character.
bool invisibleOtherwise(gunichar c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 ||
           c == 0xFFA0 || (c >= 0xE0000 && c <= 0xE0FFF && !(c >= 0xE0100 && c <= 0xE01EF));
}

// Well-formed UTF-8, read through the UTF-16 converter, without a control of ASCII or Latin-1, a
// line or paragraph separator, a format character (GLib's Unicode tables say which: the marks,
// embeddings, overrides and isolates of bidirectional text, the zero width space and joiners, the
// soft hyphen, the tags, ...) or another invisible one.
bool showsAsItIs(const std::string& text) {
    if (text.find('\0') != std::string::npos || !isWellFormedUtf8(text.c_str()) ||
        !utf8ToUtf16(text.c_str()))
        return false;
    for (const char* at = text.c_str(); *at != 0; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
            g_unichar_type(c) == G_UNICODE_FORMAT || invisibleOtherwise(c))
            return false;
    }
    return true;
}

// Each byte as an escape, as a URL writes any character.
std::string escapedBytes(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        out += '%' + hexEncodeUpper(&byte, 1);
    }
    return out;
}

struct CharacterClass {
    const char* what;
    std::string raw;
    // Shown in a URL, and shown in other text.
    std::string percent;
    std::string backslash;
};

const CharacterClass kClasses[] = {
    {"C0", "\x01", "%01", "\\x01"},
    {"ESC", "\033c", "%1Bc", "\\x1Bc"},
    {"CR", "\r", "%0D", "\\x0D"},
    {"LF", "\n", "%0A", "\\x0A"},
    {"DEL", "\x7F", "%7F", "\\x7F"},
    {"C1 NEL", "\xC2\x85", "%C2%85", "\\u{85}"},
    {"C1 CSI", "\302\2332J", "%C2%9B2J", "\\u{9B}2J"},
    {"bidi override", "\xE2\x80\xAE", "%E2%80%AE", "\\u{202E}"},
    {"bidi embedding", "\xE2\x80\xAA", "%E2%80%AA", "\\u{202A}"},
    {"bidi isolate", "\xE2\x81\xA6", "%E2%81%A6", "\\u{2066}"},
    {"bidi pop isolate", "\xE2\x81\xA9", "%E2%81%A9", "\\u{2069}"},
    {"right-to-left mark", "\xE2\x80\x8F", "%E2%80%8F", "\\u{200F}"},
    {"Arabic letter mark", "\xD8\x9C", "%D8%9C", "\\u{61C}"},
    {"line separator", "\xE2\x80\xA8", "%E2%80%A8", "\\u{2028}"},
    {"paragraph separator", "\xE2\x80\xA9", "%E2%80%A9", "\\u{2029}"},
    {"zero width space", "\xE2\x80\x8B", "%E2%80%8B", "\\u{200B}"},
    {"zero width non-joiner", "\xE2\x80\x8C", "%E2%80%8C", "\\u{200C}"},
    {"zero width joiner", "\xE2\x80\x8D", "%E2%80%8D", "\\u{200D}"},
    {"word joiner", "\xE2\x81\xA0", "%E2%81%A0", "\\u{2060}"},
    {"byte order mark", "\xEF\xBB\xBF", "%EF%BB%BF", "\\u{FEFF}"},
    {"function application", "\xE2\x81\xA1", "%E2%81%A1", "\\u{2061}"},
    {"invisible plus", "\xE2\x81\xA4", "%E2%81%A4", "\\u{2064}"},
    {"soft hyphen", "\xC2\xAD", "%C2%AD", "\\u{AD}"},
    {"Mongolian vowel separator", "\xE1\xA0\x8E", "%E1%A0%8E", "\\u{180E}"},
    {"Arabic number sign", "\xD8\x80", "%D8%80", "\\u{600}"},
    {"combining grapheme joiner", "\xCD\x8F", "%CD%8F", "\\u{34F}"},
    {"Hangul choseong filler", "\xE1\x85\x9F", "%E1%85%9F", "\\u{115F}"},
    {"Hangul filler", "\xE3\x85\xA4", "%E3%85%A4", "\\u{3164}"},
    {"halfwidth Hangul filler", "\xEF\xBE\xA0", "%EF%BE%A0", "\\u{FFA0}"},
    {"language tag", "\xF3\xA0\x80\x81", "%F3%A0%80%81", "\\u{E0001}"},
    {"tag letter", "\xF3\xA0\x81\xA1", "%F3%A0%81%A1", "\\u{E0061}"},
    {"cancel tag", "\xF3\xA0\x81\xBF", "%F3%A0%81%BF", "\\u{E007F}"},
    {"a place kept for tags", "\xF3\xA0\x80\x80", "%F3%A0%80%80", "\\u{E0000}"},
    {"invalid UTF-8", "\xFF", "%FF", "\\xFF"},
    {"cut-off UTF-8", "\xE2\x80", "%E2%80", "\\xE2\\x80"},
    {"encoded surrogate", "\xED\xA0\x80", "%ED%A0%80", "\\xED\\xA0\\x80"},
};

// What a route shows of a text that holds `outside` between "a" and "gpj.wx4".
struct Route {
    const char* what;
    bool url;
    std::function<std::string(const std::string& outside)> shown;
};

// A headless viewer's session, for the routes of its windows.
struct Session {
    std::unique_ptr<ui::Ui> ui = ui::makeUi(ui::UiChoice::Headless);
    host::ViewerSession session{*ui, {320, 240}};

    Session() { EXPECT_EQ(session.start(), 0); }

    std::string lastMessage() const {
        const auto& records = dynamic_cast<const ui::HeadlessUi&>(*ui).dialogRecords();
        if (records.empty() || !records.back().message || records.back().texts.empty())
            return "(no message)";
        return records.back().texts.front();
    }
};

std::string metadataShown(const std::string& name, const std::string& value) {
    PXIMetadataDatabase database;
    const char* values[] = {value.c_str()};
    EXPECT_EQ(database.add(PXIMetadataEntry(name.c_str(), PXMetadataAscii, values, 1)), 0);
    return metadataText(database);
}

// The coordinate system's name and its unit's, as Coordinate Options shows them.
std::pair<std::string, std::string> coordinateOptions(const std::string& wkt) {
    const std::unique_ptr<ui::Ui> headless = ui::makeUi(ui::UiChoice::Headless);
    CMeasurementPrefs options(*headless, ui::NoWindow);
    options.setCoordinateSystem(wkt.c_str());
    return {options.nameText(), options.unitText()};
}

std::string lineWritten(const std::string& line) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
    EXPECT_NE(stream, nullptr);
    if (!stream)
        return {};
    host::printLine(stream.get(), line);
    std::rewind(stream.get());
    std::string written;
    for (int c = std::fgetc(stream.get()); c != EOF; c = std::fgetc(stream.get()))
        written += char(c);
    // The line break is the route's own.
    EXPECT_TRUE(written.ends_with('\n'));
    return written.substr(0, written.size() - (written.ends_with('\n') ? 1 : 0));
}

std::vector<Route> routes() {
    return {
        {"URL, escaped", true,
         [](const std::string& t) {
             return displayUrl(PXUrl("http://u:pw@h/a" + escapedBytes(t) + "gpj.wx4?x=1"));
         }},
        {"URL, as written", true,
         [](const std::string& t) { return displayUrl(PXUrl("http://h/a" + t + "gpj.wx4")); }},
        {"a file's URL, as the plug-in names the file", true,
         [](const std::string& t) {
             return displayUrl(PXUrl(host::sourceUrl("/tmp/a" + t + "gpj.wx4")));
         }},
        {"a source's name", false,
         [](const std::string& t) { return host::displayName("/tmp/a" + t + "gpj.wx4"); }},
        {"a URL source's name", true,
         [](const std::string& t) { return host::displayName("http://h/a" + t + "gpj.wx4"); }},
        {"window title", false,
         [](const std::string& t) {
             Session s;
             s.session.setTitles("a" + t + "gpj.wx4");
             return s.session.overviewWindow().window()->title();
         }},
        {"the viewer's message", false,
         [](const std::string& t) {
             Session s;
             s.session.showOpenFailure("a" + t + "gpj.wx4: why");
             return s.lastMessage();
         }},
        {"the plug-in's message, naming the file Save As could not write", false,
         [](const std::string& t) {
             Session s;
             (void)s.session.controller().saveSceneAs("/tmp/a" + t + "gpj.wx4", 0);
             return s.lastMessage();
         }},
        {"Image Properties, a metadata entry's name", false,
         [](const std::string& t) { return metadataShown("a" + t + "gpj.wx4", "v"); }},
        {"Image Properties, a metadata text", false,
         [](const std::string& t) { return metadataShown("IMAGE::WKT", "a" + t + "gpj.wx4"); }},
        {"Coordinate Options, the coordinate system's name", false,
         [](const std::string& t) {
             return coordinateOptions("LOCAL_CS[\"a" + t + "gpj.wx4\",UNIT[\"metre\",1]]").first;
         }},
        {"Coordinate Options, the unit's name", false,
         [](const std::string& t) {
             return coordinateOptions("LOCAL_CS[\"local\",UNIT[\"a" + t + "gpj.wx4\",1]]").second;
         }},
        {"a line on standard error", false,
         [](const std::string& t) { return lineWritten("tellura-view: a" + t + "gpj.wx4: why"); }},
    };
}

TEST(ShownText, EveryRouteShowsWhatWouldActAsEscapes) {
    for (const Route& route : routes()) {
        for (const CharacterClass& c : kClasses) {
            SCOPED_TRACE(std::string(route.what) + ", " + c.what);
            const std::string shown = route.shown(c.raw);
            // The page of metadata and the standard error keep their own line breaks.
            std::string lines = shown;
            std::erase(lines, '\n');
            EXPECT_TRUE(showsAsItIs(lines)) << escapedBytes(shown);
            const std::string escaped = "a" + (route.url ? c.percent : c.backslash) + "gpj.wx4";
            EXPECT_NE(shown.find(escaped), std::string::npos) << shown;
        }
    }
}

// Characters that show as themselves, among them spaces and letters beside the invisible ones,
// reach every route as they are: an escape there would garble names in other scripts.
TEST(ShownText, EveryRouteShowsVisibleTextAsItIs) {
    const std::pair<const char*, std::string> kVisible[] = {
        {"Latin letter with accent", "\xC3\xA9"},
        {"CJK ideographs", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"Arabic letter", "\xD8\xA8"},
        {"hair space", "\xE2\x80\x8A"},
        {"no-break space", "\xC2\xA0"},
        {"a character beyond the BMP", "\xF0\x9F\x8C\x8D"},
        {"an emoji with its variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F"},
        {"a combining accent", "e\xCC\x81"},
        {"a Hangul syllable", "\xED\x95\x9C"},
        {"a Mongolian letter", "\xE1\xA0\xA0"},
        {"a Khmer letter", "\xE1\x9E\x80"},
    };
    for (const Route& route : routes()) {
        for (const auto& [what, text] : kVisible) {
            SCOPED_TRACE(std::string(route.what) + ", " + what);
            const std::string shown = route.shown(text);
            EXPECT_NE(shown.find("a" + text + "gpj.wx4"), std::string::npos) << escapedBytes(shown);
        }
    }
}

} // namespace
} // namespace Parvix
