#include "host/HtmlTags_internal.h"

#include "host/HtmlNesting_internal.h"

#include "support/util/PXText.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace Parvix::host {

namespace {

// The parser's tree, freed with the options it was made with.
class ParsedPage {
public:
    explicit ParsedPage(std::string_view page) : m_options(kGumboDefaultOptions) {
        // Each recorded error holds a copy of the open elements: on a deeply nested page that
        // would grow with the square of its size. The errors are of no use here.
        m_options.max_errors = 0;
        m_output = gumbo_parse_with_options(&m_options, page.data(), page.size());
    }
    ~ParsedPage() {
        if (m_output)
            gumbo_destroy_output(&m_options, m_output);
    }
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;

    const GumboNode* document() const { return m_output ? m_output->document : nullptr; }

private:
    GumboOptions m_options;
    GumboOutput* m_output = nullptr;
};

bool isHtmlElement(const GumboNode* node, GumboTag tag) {
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Every node below `root` in tree order, passing over the content of templates (a document of
// its own that is never shown) and, when `stop` answers true, the rest of that node's subtree.
// Iterative, as a hostile page can nest deeper than a stack can recurse.
template <typename Visit>
void walkBelow(const GumboNode* root, Visit visit) {
    std::vector<const GumboNode*> pending;
    const auto pushChildren = [&pending](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            return;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    };
    pushChildren(root);
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (!visit(node))
            pushChildren(node);
    }
}

std::string text(const char* value) {
    return value ? std::string(value) : std::string();
}

NameValues attributesOf(const GumboElement& element) {
    NameValues out;
    // The parser has already dropped a name given twice, keeping its first value.
    for (unsigned i = 0; i < element.attributes.length && out.size() < kMaxTagAttributes; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out.emplace_back(text(attribute->name), text(attribute->value));
    }
    return out;
}

const char* attributeValue(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

// The params of an object are those whose nearest object it is.
NameValues paramsOf(const GumboNode* object) {
    NameValues params;
    walkBelow(object, [&params](const GumboNode* node) {
        if (isHtmlElement(node, GUMBO_TAG_OBJECT))
            return true;
        if (isHtmlElement(node, GUMBO_TAG_PARAM) && params.size() < kMaxObjectParams) {
            // A param without a name is no property of the object.
            if (const char* name = attributeValue(node->v.element, "name"))
                params.emplace_back(name, text(attributeValue(node->v.element, "value")));
        }
        return node->type == GUMBO_NODE_TEMPLATE;
    });
    return params;
}

bool isDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The page with each numeric character reference too long for any code point written as one just
// past U+10FFFF, in as many bytes: the parser's sum overflows on such a run of digits and gives a
// character where a browser gives U+FFFD.
std::string withLongReferencesCapped(std::string out) {
    for (std::size_t at = out.find("&#"); at != std::string::npos; at = out.find("&#", at + 1)) {
        std::size_t digits = at + 2;
        const bool hex = digits < out.size() && (out[digits] == 'x' || out[digits] == 'X');
        digits += hex;
        std::size_t significant = digits;
        while (significant < out.size() && out[significant] == '0')
            ++significant;
        std::size_t end = significant;
        while (end < out.size() && isDigit(out[end], hex))
            ++end;
        const std::string_view pastUnicode = hex ? "110000" : "1114112";
        if (end - significant > pastUnicode.size()) {
            std::fill(out.begin() + std::ptrdiff_t(digits), out.begin() + std::ptrdiff_t(end), '0');
            out.replace(end - pastUnicode.size(), pastUnicode.size(), pastUnicode);
        }
    }
    return out;
}

// The code point of the UTF-8 sequence at `at` and its length; length 0 for no valid sequence.
std::pair<char32_t, std::size_t> utf8At(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0xF8 || (lead >= 0x80 && lead < 0xC2) || text.size() - at < length)
        return {0, 0};
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0, 0};
        point = point << 6 | (byte(i) & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {0, 0};
    return {point, length};
}

// What the parser turns into U+FFFD where a browser keeps it: the control characters but NUL
// and the blanks, and the noncharacters. As character references it keeps them, so they are
// written so. (The C1 controls cannot be: as references they name windows-1252's characters.)
bool parserReplaces(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The page as the parser is to read it so that it reads what a browser reads. References are
// longer than what they replace, which moves tags but keeps their order. A CDATA section's
// opening is broken: the parser aborts on one that ends in a table's integration point
// ("<table><tr><math><mtext><![CDATA[x]]>x"). It is read as a bogus comment instead, which ends
// where the section ends unless the section holds a '>' of its own, past which it is read as
// markup.
std::string preparedForParser(std::string_view page) {
    constexpr std::string_view kCdata = "<![CDATA[";
    std::string out;
    out.reserve(page.size());
    for (std::size_t at = 0; at < page.size();) {
        if (page.compare(at, kCdata.size(), kCdata) == 0) {
            out += "<![CDATA_";
            at += kCdata.size();
            continue;
        }
        const auto [point, length] = utf8At(page, at);
        if (length == 0) {
            out += page[at++];
            continue;
        }
        if (point == 0) {
            // U+FFFD, as HTML reads a NUL in a tag, a value or a comment. The parser gives an
            // attribute whose name begins with one no name at all.
            out += "\xEF\xBF\xBD";
        } else if (parserReplaces(point)) {
            char reference[16];
            std::snprintf(reference, sizeof reference, "&#x%X;", unsigned(point));
            out += reference;
        } else {
            out.append(page.substr(at, length));
        }
        at += length;
    }
    return withLongReferencesCapped(std::move(out));
}

} // namespace

PageTag firstPluginElement(std::string_view page, ObjectFilter wanted) {
    // The tree points into the text it was parsed from, which is also what is measured.
    const std::string prepared = preparedForParser(page);
    const PageNesting limits{kMaxPageDepth, kMaxPageWork};
    const PageNesting nesting = pageNesting(prepared, limits);
    if (nesting.deepest > limits.deepest || nesting.work > limits.work)
        return {PageTag::None, {}, {}, true};
    const ParsedPage parsed(prepared);
    if (!parsed.document())
        return {};
    const GumboNode* first = nullptr;
    NameValues firstAttributes;
    walkBelow(parsed.document(), [&](const GumboNode* node) {
        const bool embed = isHtmlElement(node, GUMBO_TAG_EMBED);
        if (embed || isHtmlElement(node, GUMBO_TAG_OBJECT)) {
            // A table moves what is misplaced in it ahead of itself, so tree order is not page
            // order: the page's order is what a cut page keeps.
            const unsigned at = node->v.element.start_pos.offset;
            if (first && first->v.element.start_pos.offset <= at)
                return false;
            NameValues attributes = attributesOf(node->v.element);
            if (embed || wanted(attributes)) {
                first = node;
                firstAttributes = std::move(attributes);
            }
        }
        return node->type == GUMBO_NODE_TEMPLATE;
    });
    if (!first)
        return {};
    if (isHtmlElement(first, GUMBO_TAG_EMBED))
        return {PageTag::Embed, std::move(firstAttributes), {}};
    // An object still open where the page ends is closed there, as a browser closes it.
    return {PageTag::Object, std::move(firstAttributes), paramsOf(first)};
}

} // namespace Parvix::host
