#include "host/HtmlTags_internal.h"

#include "support/util/PXText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Parvix::host {

namespace {

// HTML's white space; a vertical tab is not among it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a tag or attribute name stops.
bool endsName(char c) {
    return isSpace(c) || c == '/' || c == '>';
}

// The elements whose content a browser reads as text up to their end tag. noembed is among them
// because a browser that shows embeds never shows its content; noscript is not, because the host
// runs no scripts and so shows it.
bool hasRawTextContent(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kElements{
        "script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes"};
    return std::find(kElements.begin(), kElements.end(), name) != kElements.end();
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (!hex)
        return -1;
    const char lower = asciiLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    const auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kPastUnicode = 0x110000;

// `ref` starts at '&'. Appends what the reference stands for and answers how many bytes it took,
// or 0 when it is not one that is decoded.
std::size_t appendReference(std::string_view ref, std::string& out) {
    if (ref.size() > 1 && ref[1] == '#') {
        std::size_t i = 2;
        const bool hex = i < ref.size() && (ref[i] == 'x' || ref[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        // Saturates, so that any run of digits stays within 32 bits and still counts as too
        // large.
        std::uint32_t code = 0;
        for (int digit; i < ref.size() && (digit = digitValue(ref[i], hex)) >= 0; ++i)
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + std::uint32_t(digit),
                                           kPastUnicode);
        if (i == digits || i == ref.size() || ref[i] != ';')
            return 0;
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        appendUtf8(out, code == 0 || surrogate || code >= kPastUnicode ? kReplacement : code);
        return i + 1;
    }
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{{
        {"&amp;", '&'},
        {"&lt;", '<'},
        {"&gt;", '>'},
        {"&quot;", '"'},
        {"&apos;", '\''},
    }};
    for (const auto& [name, character] : kNamed) {
        if (ref.starts_with(name)) {
            out.push_back(character);
            return name.size();
        }
    }
    return 0;
}

} // namespace

const std::string* HtmlTag::attribute(std::string_view lowerName) const {
    for (const auto& [name, value] : attributes) {
        if (name == lowerName)
            return &value;
    }
    return nullptr;
}

std::string decodeCharacterReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t used = text[i] == '&' ? appendReference(text.substr(i), out) : 0;
        if (used == 0)
            out.push_back(text[i++]);
        else
            i += used;
    }
    return out;
}

std::optional<HtmlTag> HtmlTagScanner::next() {
    if (!m_rawTextElement.empty())
        skipRawText();
    while (m_pos < m_page.size()) {
        const std::size_t open = m_page.find('<', m_pos);
        if (open == std::string_view::npos)
            break;
        const std::string_view rest = m_page.substr(open + 1);
        if (rest.starts_with("!--")) {
            m_pos = open + 4;
            // "<!-->" and "<!--->" are whole comments to a browser.
            if (m_page.substr(m_pos).starts_with(">"))
                m_pos += 1;
            else if (m_page.substr(m_pos).starts_with("->"))
                m_pos += 2;
            else if (!skipPast("-->"))
                break;
            continue;
        }
        const bool end = rest.starts_with('/');
        const std::size_t name = open + (end ? 2 : 1);
        if (name < m_page.size() && isAsciiLetter(m_page[name])) {
            m_pos = name;
            HtmlTag tag;
            tag.end = end;
            if (!readTag(tag))
                break;
            if (!end && hasRawTextContent(tag.name))
                m_rawTextElement = tag.name;
            return tag;
        }
        // Doctypes, processing instructions and "</" before anything but a letter run to the
        // next '>' and are skipped; any other '<' is text.
        m_pos = open + 1;
        if ((end || rest.starts_with('!') || rest.starts_with('?')) && !skipPast(">"))
            break;
    }
    m_pos = m_page.size();
    return std::nullopt;
}

bool HtmlTagScanner::readTag(HtmlTag& tag) {
    while (m_pos < m_page.size() && !endsName(m_page[m_pos]))
        tag.name.push_back(asciiLower(m_page[m_pos++]));
    for (;;) {
        // A '/' between attributes, and the one of "/>", means nothing to a browser here: void
        // elements end by themselves and the others are not closed by it.
        while (m_pos < m_page.size() && (isSpace(m_page[m_pos]) || m_page[m_pos] == '/'))
            ++m_pos;
        if (m_pos == m_page.size())
            return false;
        if (m_page[m_pos] == '>') {
            ++m_pos;
            return true;
        }
        if (!readAttribute(tag))
            return false;
    }
}

bool HtmlTagScanner::readAttribute(HtmlTag& tag) {
    // The first character is taken whatever it is, even '=', as a browser takes it.
    std::string name(1, asciiLower(m_page[m_pos++]));
    while (m_pos < m_page.size() && !endsName(m_page[m_pos]) && m_page[m_pos] != '=')
        name.push_back(asciiLower(m_page[m_pos++]));
    while (m_pos < m_page.size() && isSpace(m_page[m_pos]))
        ++m_pos;
    std::string_view value;
    if (m_pos < m_page.size() && m_page[m_pos] == '=') {
        ++m_pos;
        while (m_pos < m_page.size() && isSpace(m_page[m_pos]))
            ++m_pos;
        if (m_pos == m_page.size())
            return false;
        const char quote = m_page[m_pos];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = m_page.find(quote, m_pos + 1);
            if (close == std::string_view::npos)
                return false;
            value = m_page.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else {
            // Unquoted: a '/' belongs to the value, so "src=a/b/>" names "a/b/".
            const std::size_t start = m_pos;
            while (m_pos < m_page.size() && !isSpace(m_page[m_pos]) && m_page[m_pos] != '>')
                ++m_pos;
            value = m_page.substr(start, m_pos - start);
        }
    }
    if (tag.attributes.size() < kMaxTagAttributes && !tag.attribute(name))
        tag.attributes.emplace_back(std::move(name), decodeCharacterReferences(value));
    return true;
}

bool HtmlTagScanner::skipPast(std::string_view terminator) {
    const std::size_t found = m_page.find(terminator, m_pos);
    if (found == std::string_view::npos) {
        m_pos = m_page.size();
        return false;
    }
    m_pos = found + terminator.size();
    return true;
}

void HtmlTagScanner::skipRawText() {
    const std::string element = std::move(m_rawTextElement);
    m_rawTextElement.clear();
    for (std::size_t at = m_page.find("</", m_pos); at != std::string_view::npos;
         at = m_page.find("</", at + 2)) {
        const std::size_t after = at + 2 + element.size();
        if (after < m_page.size() &&
            equalsIgnoringCase(m_page.substr(at + 2, element.size()), element) &&
            endsName(m_page[after])) {
            m_pos = at;
            return;
        }
    }
    m_pos = m_page.size();
}

} // namespace Parvix::host
