/*
 * Tests the plug-in's internet protocol, which on Start builds an HTML page that embeds the
 * control with the navigated URL, reports its progress to the host's sink, and then hands the page
 * out through Read. RecordingSink turns each sink call into a line of text. Navigation starts a
 * protocol on a URL in its constructor and drains Read until S_FALSE. expectedPage rebuilds the
 * exact bytes the protocol should produce, so each test compares whole pages. The tests cover
 * escaping, the order of the sink's calls, reads in any piece size, and the refusal of missing
 * arguments.
 */
#include "platform/com/ClassFactory.h"
#include "platform/com/Guid.h"
#include "platform/com/Text.h"
#include "plugin/PluginIds.h"
#include "plugin/activex/CInternetProtocol.h"
#include "plugin/activex/ProtocolPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace platform::com;

// A null text becomes the word "null", so a recorded call still shows that no text was passed, as
// in "Result 0 0 null".
std::string textOf(const char16_t* text) {
    return text ? toUtf8(text) : "null";
}

// A host's sink that writes down every call, in order.
class RecordingSink final : public ComObject<IInternetProtocolSink> {
public:
    std::vector<std::string> calls;

    HRESULT Switch(const ProtocolData&) override {
        calls.push_back("Switch");
        return S_OK;
    }
    HRESULT ReportProgress(std::uint32_t status, const char16_t* text) override {
        calls.push_back("Progress " + std::to_string(status) + " " + textOf(text));
        return S_OK;
    }
    HRESULT ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t max) override {
        calls.push_back("Data " + std::to_string(flags) + " " + std::to_string(progress) + " " +
                        std::to_string(max));
        return S_OK;
    }
    HRESULT ReportResult(HRESULT result, std::uint32_t error, const char16_t* text) override {
        calls.push_back("Result " + std::to_string(result) + " " + std::to_string(error) + " " +
                        textOf(text));
        return E_FAIL; // a refusing host changes nothing
    }
};

struct Navigation {
    ComPtr<RecordingSink> sink = makeObject<RecordingSink>();
    ComPtr<CInternetProtocol> protocol = makeObject<CInternetProtocol>();

    // Start runs in the constructor, so every sink call Start makes is already recorded when a
    // test looks at sink->calls.
    explicit Navigation(std::u16string_view url) {
        // The copy gives Start a NUL-terminated buffer, which a string_view does not promise.
        const std::u16string text(url);
        EXPECT_EQ(protocol->Start(text.c_str(), sink.get(), 0), S_OK);
    }

    // Reads in pieces of `count` bytes until S_FALSE, as a host does.
    std::string readAll(std::uint32_t count) {
        std::string page;
        std::vector<char> buffer(count);
        for (;;) {
            // The nonzero start value lets the S_FALSE branch prove that Read writes 0 rather than
            // leaving the count untouched.
            std::uint32_t read = 12345;
            const HRESULT hr = protocol->Read(buffer.data(), count, &read);
            if (hr == S_FALSE) {
                EXPECT_EQ(read, 0u);
                return page;
            }
            EXPECT_EQ(hr, S_OK);
            EXPECT_GT(read, 0u);
            EXPECT_LE(read, count);
            page.append(buffer.data(), read);
        }
    }
};

std::string expectedPage(std::string_view title, std::string_view value) {
    std::string page = "<html><head><title>";
    page += title;
    page += "</title></head><body><object classid=\"CLSID:";
    page += kControlClassId;
    page += "\" width=\"100%\" height=\"100%\" /><param name=\"src\" value=\"";
    page += value;
    page += "\"/></object></body></html>";
    // The page carries a trailing NUL that counts in its size: 182 fixed bytes including the NUL,
    // plus the URL twice.
    page.push_back('\0');
    return page;
}

TEST(InternetProtocol, PageEmbedsTheControlWithTheUrl) {
    // The page names the class as an object tag does: 36 upper-case digits, no braces.
    const auto controlId = parseGuid(kControlClassId);
    ASSERT_TRUE(controlId);
    EXPECT_EQ(formatGuid(*controlId, GuidForm::Bare), kControlClassId);

    Navigation ten(u"jpip://a/b");
    const std::string page = ten.readAll(4096);
    EXPECT_EQ(page.size(), 202u);
    EXPECT_EQ(page.back(), '\0');
    EXPECT_EQ(page, expectedPage("jpip://a/b", "jpip://a/b"));

    // n counts UTF-8 bytes: "ä" is two, the map emoji four.
    Navigation wide(u"wvxlet://h/Bäume\U0001F5FA");
    const std::string utf8 = "wvxlet://h/B\xC3\xA4ume\xF0\x9F\x97\xBA";
    EXPECT_EQ(wide.readAll(4096), expectedPage(utf8, utf8));
    // Here the URL is 12 + 2 + 3 + 4 = 21 bytes, so the page is 2 × 22 + 180 = 224 bytes.
    EXPECT_EQ(expectedPage(utf8, utf8).size(), 2 * (utf8.size() + 1) + 180);
}

TEST(InternetProtocol, MarkupInTheUrlIsEscapedAndReadsBack) {
    const std::u16string url = u"jpip://h/\"><script>alert('x&y')</script>";
    Navigation navigation(url);
    const std::string page = navigation.readAll(4096);
    const std::string escaped =
        "jpip://h/&quot;&gt;&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt;";
    EXPECT_EQ(page, expectedPage(escaped, escaped));
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // protocolPageSource takes the src value back out of the page and undoes the escaping,
    // recovering the URL exactly.
    EXPECT_EQ(protocolPageSource(page), toUtf8(url));

    // A URL that already holds an entity's text keeps it.
    const std::u16string entity = u"wvxlet://h/a&amp;b&#39;.wx4";
    Navigation second(entity);
    EXPECT_EQ(protocolPageSource(second.readAll(4096)), toUtf8(entity));
    EXPECT_EQ(protocolPageSource("<html>no parameter</html>"), std::nullopt);
}

TEST(InternetProtocol, TellsTheSinkInOrderAndEndsWithTheResult) {
    Navigation navigation(u"wvxlet://server/city.wx3");
    // The URL is 24 bytes, so the page is 2 × 25 + 180 = 230 bytes; the data reports below give
    // this as their maximum.
    const std::string size = std::to_string(2 * 25 + 180);
    // All of these calls come from Start, before any Read: progress with the URL and then the
    // type, a first data report at 0, a last one at the full size, and a result of S_OK with no
    // text.
    EXPECT_EQ(navigation.sink->calls, (std::vector<std::string>{
                                          "Progress 1 wvxlet://server/city.wx3",
                                          "Progress 2 wvxlet://server/city.wx3",
                                          "Progress 11 wvxlet://server/city.wx3",
                                          "Progress 22 text/html",
                                          "Data 1 0 " + size,
                                          "Data 12 " + size + " " + size,
                                          "Result 0 0 null",
                                      }));
}

TEST(InternetProtocol, ReadsInAnyPieces) {
    const std::string whole = expectedPage("jpip://a/b", "jpip://a/b");
    // One piece larger than the page, one exactly the page, and small ones.
    for (const std::uint32_t count : {1000u, 202u, 201u, 64u, 7u, 1u}) {
        Navigation navigation(u"jpip://a/b");
        EXPECT_EQ(navigation.readAll(count), whole) << count;
    }

    Navigation navigation(u"jpip://a/b");
    std::vector<char> buffer(1000);
    std::uint32_t read = 0;
    EXPECT_EQ(navigation.protocol->Read(buffer.data(), 1000, &read), S_OK);
    EXPECT_EQ(read, 202u);
    EXPECT_EQ(navigation.protocol->Read(buffer.data(), 1000, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    // A null count pointer is refused with E_POINTER, even after the page has been read to its
    // end.
    EXPECT_EQ(navigation.protocol->Read(buffer.data(), 1000, nullptr), E_POINTER);

    // Before Start there is nothing to read.
    const ComPtr<CInternetProtocol> idle = makeObject<CInternetProtocol>();
    read = 5;
    // An unstarted protocol answers S_FALSE and zeroes the count, as it does at the end of a page.
    EXPECT_EQ(idle->Read(buffer.data(), 1000, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
}

TEST(InternetProtocol, IsMadeByItsClassFactoryAndRefusesMissingArguments) {
    const ComPtr<IClassFactory> factory = makeObject<ClassFactory<CInternetProtocol>>();
    ComPtr<IInternetProtocol> protocol;
    ASSERT_EQ(factory->CreateInstance(nullptr, IInternetProtocol::iid, protocol.putVoid()), S_OK);
    const ComPtr<RecordingSink> sink = makeObject<RecordingSink>();
    // Each missing argument is refused before Start reports anything; the sink's empty record
    // proves this.
    EXPECT_EQ(protocol->Start(nullptr, sink.get(), 0), E_POINTER);
    EXPECT_EQ(protocol->Start(u"jpip://a/b", nullptr, 0), E_POINTER);
    EXPECT_TRUE(sink->calls.empty());
}

} // namespace
} // namespace Parvix
