#include "host/HtmlTags_internal.h"

#include "support/util/PXText.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <string>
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
    const GumboNode* root() const { return m_output ? m_output->root : nullptr; }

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

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// How deep the page's elements nest at most, counted from its start and end tags as they are
// written (an element that ends by itself without its end tag counts as open): the parser's time
// grows with the square of the depth.
std::size_t nestingDepth(std::string_view page) {
    static constexpr std::array<std::string_view, 14> kVoid{
        "area",  "base", "br",   "col",   "embed",  "hr",    "img",
        "input", "link", "meta", "param", "source", "track", "wbr"};
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t at = page.find('<'); at != std::string_view::npos;
         at = page.find('<', at + 1)) {
        const bool end = at + 1 < page.size() && page[at + 1] == '/';
        const std::size_t name = at + 1 + end;
        if (name >= page.size() || !isAsciiLetter(page[name]))
            continue;
        if (end) {
            depth -= depth > 0;
            continue;
        }
        std::size_t stop = name;
        while (stop < page.size() && isAsciiLetter(page[stop]))
            ++stop;
        const std::string_view written = page.substr(name, stop - name);
        const bool isVoid = std::any_of(kVoid.begin(), kVoid.end(), [written](std::string_view v) {
            return equalsIgnoringCase(written, v);
        });
        if (!isVoid)
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

bool isDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The page with each numeric character reference too long for any code point written as one just
// past U+10FFFF, in as many bytes (so that offsets in the page stay): the parser's sum overflows
// on such a run of digits and gives a character where a browser gives U+FFFD.
std::string withLongReferencesCapped(std::string_view page) {
    std::string out(page);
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

} // namespace

PageTag firstPluginElement(std::string_view page, ObjectFilter wanted) {
    if (nestingDepth(page) > kMaxPageDepth)
        return {};
    const std::string capped = withLongReferencesCapped(page);
    const ParsedPage parsed(capped);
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
    // An object still open where the page ends (the end closes the root) may be missing params:
    // the page may have been cut in it.
    const GumboNode* root = parsed.root();
    if (!root || first->v.element.end_pos.offset >= root->v.element.end_pos.offset)
        return {};
    return {PageTag::Object, std::move(firstAttributes), paramsOf(first)};
}

} // namespace Parvix::host
