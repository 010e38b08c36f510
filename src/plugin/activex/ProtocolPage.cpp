/*
 * Builds the HTML page that hosts the control for a jpip: or wvxlet: URL, and reads that URL back
 * out of such a page. makeProtocolPage escapes the URL with appendEscaped into both the title and
 * the "src" parameter. protocolPageSource finds the same kParamStart text, takes everything up to
 * the next double quote, and reverses the escaping with unescape. The two depend on sharing
 * kEntities and kParamStart.
 */
#include "plugin/activex/ProtocolPage.h"

#include "plugin/PluginIds.h"

namespace Parvix {
namespace {

struct Entity {
    char c;
    std::string_view text;
};
constexpr Entity kEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"},
};

// Each byte found in kEntities becomes that entity's text, and every other byte is copied
// unchanged, so "a&b" becomes "a&amp;b". No raw '"' survives, so the value's closing quote is the
// first one protocolPageSource meets.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const Entity* entity = nullptr;
        for (const Entity& e : kEntities) {
            if (e.c == c) {
                entity = &e;
            }
        }
        if (entity) {
            out.append(entity->text);
        } else {
            out.push_back(c);
        }
    }
}

// At each position the entity whose text starts the remaining text is decoded and skipped whole;
// otherwise one byte is copied. So "&amp;lt;" gives "&lt;", not "<", because decoding resumes
// after "&amp;".
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Entity* entity = nullptr;
        for (const Entity& e : kEntities) {
            if (text.starts_with(e.text)) {
                entity = &e;
            }
        }
        if (entity) {
            out.push_back(entity->c);
            text.remove_prefix(entity->text.size());
        } else {
            out.push_back(text.front());
            text.remove_prefix(1);
        }
    }
    return out;
}

constexpr std::string_view kParamStart = "<param name=\"src\" value=\"";

} // namespace

std::vector<std::uint8_t> makeProtocolPage(std::string_view urlUtf8) {
    std::string page = "<html><head><title>";
    appendEscaped(page, urlUtf8);
    page.append("</title></head><body><object classid=\"CLSID:");
    page.append(kControlClassId);
    page.append("\" width=\"100%\" height=\"100%\" />");
    page.append(kParamStart);
    appendEscaped(page, urlUtf8);
    page.append("\"/></object></body></html>");
    // The terminating zero is part of the delivered data.
    std::vector<std::uint8_t> bytes(page.begin(), page.end());
    bytes.push_back(0);
    return bytes;
}

std::optional<std::string> protocolPageSource(std::string_view page) {
    const auto start = page.find(kParamStart);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto valueStart = start + kParamStart.size();
    // The first quote after the value's start ends it; appendEscaped never leaves a raw quote
    // inside.
    const auto valueEnd = page.find('"', valueStart);
    if (valueEnd == std::string_view::npos) {
        return std::nullopt;
    }
    return unescape(page.substr(valueStart, valueEnd - valueStart));
}

} // namespace Parvix
