#include "host/HtmlNesting_internal.h"

#include "host/HtmlTokens_internal.h"

#include "support/util/PXText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::host {

namespace {

using Names = std::initializer_list<std::string_view>;

bool isOneOf(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr auto kVoid = std::to_array<std::string_view>(
    {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
     "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
// Start tags that close an open paragraph. A table does so only in a page with a doctype: not
// closing it here counts the paragraph open a while longer.
constexpr auto kClosesParagraph = std::to_array<std::string_view>(
    {"address", "article", "aside",    "blockquote", "center", "details",   "dialog", "dir",
     "div",     "dl",      "fieldset", "figcaption", "figure", "footer",    "form",   "h1",
     "h2",      "h3",      "h4",       "h5",         "h6",     "header",    "hgroup", "listing",
     "main",    "menu",    "nav",      "ol",         "p",      "plaintext", "pre",    "search",
     "section", "summary", "ul",       "xmp"});
constexpr auto kHeadings = std::to_array<std::string_view>({"h1", "h2", "h3", "h4", "h5", "h6"});
// The elements whose end tag the parser supplies when another element's end comes.
constexpr auto kImpliedEnd = std::to_array<std::string_view>(
    {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"});
constexpr auto kFormatting =
    std::to_array<std::string_view>({"a", "b", "big", "code", "em", "font", "i", "nobr", "s",
                                     "small", "strike", "strong", "tt", "u"});
// The HTML elements that stop the search of the stack for an element "in scope".
constexpr auto kScopeBoundary = std::to_array<std::string_view>(
    {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
// The elements an unknown end tag may not close past.
constexpr auto kSpecial = std::to_array<std::string_view>(
    {"address",    "applet",   "area",   "article", "aside",     "base",     "basefont", "bgsound",
     "blockquote", "body",     "br",     "button",  "caption",   "center",   "col",      "colgroup",
     "dd",         "details",  "dir",    "div",     "dl",        "dt",       "embed",    "fieldset",
     "figcaption", "figure",   "footer", "form",    "frame",     "frameset", "h1",       "h2",
     "h3",         "h4",       "h5",     "h6",      "head",      "header",   "hgroup",   "hr",
     "html",       "iframe",   "img",    "input",   "keygen",    "li",       "link",     "listing",
     "main",       "marquee",  "menu",   "meta",    "nav",       "noembed",  "noframes", "noscript",
     "object",     "ol",       "p",      "param",   "plaintext", "pre",      "script",   "search",
     "section",    "select",   "source", "style",   "summary",   "table",    "tbody",    "td",
     "template",   "textarea", "tfoot",  "th",      "thead",     "title",    "tr",       "track",
     "ul",         "wbr",      "xmp"});
// The end tags that close the nearest element of their name in scope, whatever lies above it.
constexpr auto kScopedEnd = std::to_array<std::string_view>(
    {"address", "applet", "article", "aside",  "blockquote", "button",  "center",   "dd",
     "details", "dialog", "dir",     "div",    "dl",         "dt",      "fieldset", "figcaption",
     "figure",  "footer", "header",  "hgroup", "listing",    "main",    "marquee",  "menu",
     "nav",     "object", "ol",      "pre",    "search",     "section", "summary",  "ul"});
// The elements whose content the tokenizer reads as text, to their end tag (plaintext: to the
// page's end).
constexpr auto kRawText = std::to_array<std::string_view>(
    {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "plaintext"});
// The tags that show something, after which a frameset no longer takes the page's place.
constexpr auto kEndsFramesets = std::to_array<std::string_view>(
    {"applet",  "area",   "br",     "embed", "img",      "image",  "keygen",  "wbr",
     "input",   "hr",     "li",     "dd",    "dt",       "button", "listing", "pre",
     "marquee", "object", "select", "table", "textarea", "xmp",    "iframe",  "template"});
// The elements whose end tag a valid page may leave out (the parser closes them by what
// follows), and the table parts it adds by itself.
constexpr auto kEndOmitted = std::to_array<std::string_view>(
    {"html", "head", "body",  "p",     "li",    "dd", "dt", "option", "optgroup", "rb",      "rp",
     "rt",   "rtc",  "tbody", "thead", "tfoot", "tr", "td", "th",     "caption",  "colgroup"});
// The elements of a page's head (and a frameset), which leave the body not begun.
constexpr auto kHeadElements = std::to_array<std::string_view>(
    {"html", "head", "base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
     "template", "title", "noscript", "frameset"});
// The names by which the parser decides how to read what comes next, when it looks again.
constexpr auto kNamesThatSwitchModes =
    std::to_array<std::string_view>({"td", "th", "tr", "tbody", "thead", "tfoot", "caption",
                                     "colgroup", "table", "head", "body", "frameset", "html"});
// HTML start tags that end foreign content.
constexpr auto kBreakout = std::to_array<std::string_view>(
    {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
     "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
     "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
     "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
     "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});

enum class Space { Html, Foreign, Integration };

struct Open {
    std::string name;
    Space space = Space::Html;
    // A formatting element's name and attributes: the parser keeps at most three of a kind to
    // open again after it is closed by another element's end.
    std::string formatting;
    // A foreign element of MathML's, not SVG's.
    bool math = false;
    // What a template's content is, as its first tag decides it: a table's parts, a column
    // group's columns (nothing else is read), or a page's body.
    enum class Content { Unknown, Body, TableParts, Columns } content = Content::Unknown;
};

class Tree {
public:
    explicit Tree(const PageNesting& limits) : m_limits(limits) {}

    bool passed() const {
        return m_result.deepest > m_limits.deepest || m_result.work > m_limits.work;
    }
    const PageNesting& result() const { return m_result; }

    // Whether the next tags are read as HTML: raw text (a script, a title) and the self-closing
    // mark of a start tag mean what HTML says.
    bool inHtml() const { return m_stack.empty() || m_stack.back().space != Space::Foreign; }

    // Whether what follows the start tag is its text (a script's, a title's...) for the
    // tokenizer: only when the parser takes the tag as HTML, not where it drops it (in a select,
    // most tags; in a frameset, all but noframes).
    bool start(const std::string& name, bool selfClosing, const std::string& attributes) {
        noteTag();
        if (m_everyTagCounts) {
            ++m_unsure;
            return false;
        }
        const bool html = inHtml();
        const bool dropsText = inColumns()  ? true
                               : inSelect() ? !isOneOf(name, {"script", "textarea"})
                               : inFrameset() || m_afterFrameset ? name != "noframes"
                                                                 : false;
        const bool text = html && !dropsText && isOneOf(name, kRawText);
        startElement(name, selfClosing, attributes);
        return text;
    }

    // Text that is not blank, which a frameset no longer replaces.
    void text() {
        m_framesetOk = false;
        m_inBody = m_inBody || !openTemplate();
    }
    bool framesetOk() const { return m_framesetOk; }

    void end(const std::string& name) {
        noteTag();
        if (m_everyTagCounts)
            return;
        // A select heeds the ends of its options, of itself and of a template alone, and in a
        // table the end of one of the table's parts that is open, which closes it first.
        if (inHtml() && inSelect() &&
            !isOneOf(name, {"option", "optgroup", "select", "template"})) {
            const bool part =
                isOneOf(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
            if (!part || !inTable() || !inScope(name, {}, true))
                return;
            closeSelect();
        }
        // In foreign content an end tag closes the nearest foreign element of its name.
        for (std::size_t i = m_stack.size(); i-- > 0 && m_stack[i].space != Space::Html;) {
            if (equalsIgnoringCase(m_stack[i].name, name)) {
                popTo(i, true);
                return;
            }
        }
        endHtml(name);
    }

private:
    void startElement(const std::string& name, bool selfClosing, const std::string& attributes) {
        if (inHtml() && !isOneOf(name, {"template", "script", "style", "title", "link", "meta",
                                        "base", "basefont", "bgsound", "noframes"}))
            noteTemplateContent(name);
        if (inColumns() && !isOneOf(name, {"col", "template"}))
            return;
        if (inHtml() && inSelect()) {
            // A select takes its options and little else: the rest is dropped, but for the tags
            // that close it first.
            const bool tablePart =
                isOneOf(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
            if (isOneOf(name, {"input", "keygen", "textarea"}) || (tablePart && inTable())) {
                closeSelect();
            } else if (isOneOf(name, {"option", "optgroup", "hr"})) {
                // Read by the select's own rules: an option closes an option, a group or a rule
                // closes both.
                if (top() == "option")
                    popTo(m_stack.size() - 1);
                if (name != "option" && top() == "optgroup")
                    popTo(m_stack.size() - 1);
                if (name != "hr")
                    push(name, Space::Html);
                return;
            } else if (!isOneOf(name, {"select", "script", "template"})) {
                return;
            }
        }
        if (!inHtml()) {
            // A foreign element that closes itself holds nothing; an HTML one that breaks out
            // closes the foreign elements first.
            if (breaksOut(name, attributes)) {
                std::size_t keep = m_stack.size();
                while (keep > 0 && m_stack[keep - 1].space == Space::Foreign)
                    --keep;
                popTo(keep);
            } else {
                // A foreign element is of its parent's kind, but for an svg in MathML's
                // annotation-xml.
                const Open& parent = m_stack.back();
                const bool math =
                    parent.math && !(name == "svg" && parent.name == "annotation-xml");
                const Space space = foreignSpace(name, attributes, math);
                // A foreign element named as a table's or a frameset's part is in no valid page,
                // and the parser may then choose how to read what follows by the name alone,
                // where it has aborted on pages of a few tags: such a page is not read. After a
                // select or template of that kind, every start tag counts and none closes.
                if (isOneOf(name, kNamesThatSwitchModes))
                    m_result.deepest = std::numeric_limits<std::size_t>::max();
                if (name == "select" || name == "template")
                    m_everyTagCounts = true;
                if (!selfClosing)
                    push(name, space, {}, math);
                return;
            }
        }
        startHtml(name, selfClosing, attributes);
    }

    // The parser is in a select when one is open with only its options above it.
    bool inSelect() const {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space != Space::Html || !isOneOf(open.name, {"option", "optgroup"}))
                return open.space == Space::Html && open.name == "select";
        }
        return false;
    }

    bool inFrameset() const { return top() == "frameset"; }

    bool openTemplate() const {
        return std::any_of(m_stack.begin(), m_stack.end(), [](const Open& open) {
            return open.space == Space::Html && open.name == "template";
        });
    }

    // A table part opens only inside a table, or in a template whose content is a table's (one
    // whose content began otherwise reads as a page's body, which drops them).
    bool inTable() const {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html && open.name == "table")
                return true;
            if (open.space == Space::Html && open.name == "template")
                return open.content != Open::Content::Body;
        }
        return false;
    }

    // The template open on top: its first tag decides what its content is.
    void noteTemplateContent(const std::string& name) {
        if (top() != "template" || m_stack.back().content != Open::Content::Unknown)
            return;
        m_stack.back().content =
            name == "col" ? Open::Content::Columns
            : isOneOf(name, {"caption", "colgroup", "tbody", "tfoot", "thead", "tr", "td", "th"})
                ? Open::Content::TableParts
                : Open::Content::Body;
    }

    // A template of columns reads nothing but columns and templates.
    bool inColumns() const {
        return top() == "template" && m_stack.back().content == Open::Content::Columns;
    }

    // A font breaks out with a color, face or size; any such word among its attributes counts.
    static bool breaksOut(const std::string& name, const std::string& attributes) {
        if (name != "font")
            return isOneOf(name, kBreakout);
        std::string lower = attributes;
        std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
        return lower.find("color") != std::string::npos ||
               lower.find("face") != std::string::npos || lower.find("size") != std::string::npos;
    }

    // Where the parser reads what an element holds as HTML again.
    static Space foreignSpace(const std::string& name, const std::string& attributes, bool math) {
        if (math ? isOneOf(name, {"mi", "mo", "mn", "ms", "mtext"})
                 : isOneOf(name, {"foreignobject", "desc", "title"}))
            return Space::Integration;
        if (math && name == "annotation-xml") {
            std::string lower = attributes;
            std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
            if (lower.find("text/html") != std::string::npos ||
                lower.find("application/xhtml+xml") != std::string::npos)
                return Space::Integration;
        }
        return Space::Foreign;
    }

    // Every tag may be followed by text, before which the parser opens again each formatting
    // element it may, walking its open elements for each.
    void noteTag() {
        m_result.work += std::uint64_t(depth()) * (1 + m_reopenable);
        m_result.deepest = std::max(m_result.deepest, depth());
    }

    std::size_t depth() const { return m_stack.size() + m_reopenable + m_unsure; }

    void push(const std::string& name, Space space, std::string formatting = {},
              bool math = false) {
        m_stack.push_back(Open{name, space, std::move(formatting), math});
        m_result.deepest = std::max(m_result.deepest, depth());
    }

    // Pops the element at `index` (closed by its own end tag when `byItsEnd`) and all above it.
    // A formatting element closed by another's end may be opened again by the parser, up to three
    // of a kind. Any element that a valid page closes with its own end tag, closed otherwise,
    // stays counted: a page does that only where the parser's rules take it other ways than
    // those followed here, which might keep it open.
    void popTo(std::size_t index, bool byItsEnd = false) {
        for (std::size_t i = m_stack.size(); i-- > index;) {
            const Open& open = m_stack[i];
            if (byItsEnd && i == index)
                continue;
            if (!open.formatting.empty() && ++m_closedFormatting[open.formatting] <= 3)
                ++m_reopenable;
            if (open.space != Space::Html || !isOneOf(open.name, kEndOmitted))
                ++m_unsure;
        }
        m_stack.resize(index);
    }

    // The nearest open HTML element of that name not past a boundary of the scope.
    std::optional<std::size_t> inScope(std::string_view name, Names more = {},
                                       bool tableScope = false) const {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html && open.name == name)
                return i;
            const bool boundary =
                tableScope ? isOneOf(open.name, {"html", "table", "template"})
                           : open.space == Space::Integration ||
                                 (open.space == Space::Html &&
                                  (isOneOf(open.name, kScopeBoundary) || isOneOf(open.name, more)));
            if (boundary)
                return std::nullopt;
        }
        return std::nullopt;
    }

    bool closeIfInScope(std::string_view name, Names more = {}, bool tableScope = false,
                        bool byItsEnd = false) {
        if (const std::optional<std::size_t> at = inScope(name, more, tableScope)) {
            popTo(*at, byItsEnd);
            return true;
        }
        return false;
    }

    std::string_view top() const {
        return m_stack.empty() || m_stack.back().space != Space::Html
                   ? std::string_view()
                   : std::string_view(m_stack.back().name);
    }

    // A list item, or a dd or dt, closes the nearest one of its kinds unless an element that
    // holds lists of its own is nearer.
    void closeItem(Names kinds) {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html && isOneOf(open.name, kinds)) {
                popTo(i);
                return;
            }
            if (open.space != Space::Html ||
                (isOneOf(open.name, kSpecial) && !isOneOf(open.name, {"address", "div", "p"})))
                return;
        }
    }

    void startHtml(const std::string& name, bool selfClosing, const std::string& attributes) {
        // A body written out is a page's, which a frameset no longer replaces.
        if (name == "body")
            m_framesetOk = false;
        // A template's content, in the head, begins no body.
        if (!isOneOf(name, kHeadElements) && !openTemplate())
            m_inBody = true;
        if (isOneOf(name, {"html", "head", "body"}))
            return;
        // A frameset takes the page's place while it has shown nothing; in one, and after it,
        // only framesets and frames are read.
        if (inFrameset() || m_afterFrameset) {
            if (name == "frameset" && !m_afterFrameset)
                push(name, Space::Html);
            return;
        }
        if (name == "frameset") {
            // Before the body a frameset is taken whatever came, but not in a template.
            if (openTemplate() || (m_inBody && !m_framesetOk))
                return;
            popTo(0);
            push(name, Space::Html);
            return;
        }
        if (isOneOf(name, kEndsFramesets))
            m_framesetOk = false;
        // A column group holds columns alone: another tag closes it first.
        if (top() == "colgroup" && name != "col" && name != "template")
            popTo(m_stack.size() - 1);
        if (name == "li" || name == "dd" || name == "dt")
            closeItem(name == "li" ? Names{"li"} : Names{"dd", "dt"});
        if (isOneOf(name, kClosesParagraph) || isOneOf(name, {"li", "dd", "dt", "hr"}))
            closeIfInScope("p", {"button"});
        if (isOneOf(name, kHeadings) && isOneOf(top(), kHeadings))
            popTo(m_stack.size() - 1);
        if (name == "button")
            closeIfInScope("button");
        if (name == "a" || name == "nobr")
            closeFormatting(name);
        if ((name == "option" || name == "optgroup") && top() == "option")
            popTo(m_stack.size() - 1);
        if (isOneOf(name, {"rb", "rtc", "rp", "rt"}) && inScope("ruby")) {
            const bool keepsRtc = name == "rp" || name == "rt";
            while (isOneOf(top(), kImpliedEnd) && !(keepsRtc && top() == "rtc"))
                popTo(m_stack.size() - 1);
        }
        if (name == "select" && closeSelect())
            return;
        if (startTablePart(name))
            return;
        if (isOneOf(name, kVoid))
            return;
        if (name == "svg" || name == "math") {
            const bool math = name == "math";
            if (!selfClosing)
                push(name, Space::Foreign, {}, math);
            return;
        }
        std::string formatting;
        if (isOneOf(name, kFormatting))
            formatting = name + ' ' + attributes;
        push(name, Space::Html, std::move(formatting));
    }

    // A select in a select closes it and opens none.
    bool closeSelect(bool byItsEnd = false) {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            if (m_stack[i].space == Space::Html && m_stack[i].name == "select") {
                popTo(i, byItsEnd);
                return true;
            }
            if (m_stack[i].space != Space::Html ||
                !isOneOf(m_stack[i].name, {"option", "optgroup"}))
                return false;
        }
        return false;
    }

    // The element that decides how a table's parts are read: the nearest of a table's own
    // elements or a template, past what a table moved out of itself (which stays open above it).
    std::optional<std::size_t> tableContext() const {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html &&
                isOneOf(open.name, {"table", "template", "tbody", "thead", "tfoot", "tr", "td",
                                    "th", "caption", "colgroup"}))
                return i;
        }
        return std::nullopt;
    }

    // The nearest table or template at or below `index`.
    std::size_t templateOf(std::size_t index) const {
        for (std::size_t i = index + 1; i-- > 0;)
            if (m_stack[i].space == Space::Html && isOneOf(m_stack[i].name, {"table", "template"}))
                return i;
        return index;
    }

    bool ownedByTemplate(std::size_t index) const {
        const std::size_t owner = templateOf(index);
        return m_stack[owner].space == Space::Html && m_stack[owner].name == "template";
    }

    // A table and its parts, as the parser's table modes take them: a part closes what it
    // cannot stand in (a cell, a row, a caption, a column group, a table in a table), clears
    // what a table moved out of itself, and comes with the body and row it lacks. True when the
    // tag was one of them, opened or dropped.
    bool startTablePart(const std::string& name) {
        const bool cell = name == "td" || name == "th";
        const bool part =
            cell || isOneOf(name, {"tr", "tbody", "thead", "tfoot", "caption", "colgroup", "col"});
        if (!part && name != "table")
            return false;
        for (;;) {
            const std::optional<std::size_t> at = tableContext();
            const std::string_view context = at ? std::string_view(m_stack[*at].name) : "";
            // A template's parts stand in no table: how the parser reads them depends on modes
            // the count does not follow, so they are opened and close nothing.
            if (at && context != "table" && ownedByTemplate(*at)) {
                if (name == "table" ||
                    (name != "col" && m_stack[templateOf(*at)].content != Open::Content::Body))
                    push(name, Space::Html);
                return true;
            }
            const auto clearAbove = [&] { popTo(*at + 1); };
            if (!at || context == "td" || context == "th" || context == "caption") {
                // A table opens in a cell, a caption or a page; a part closes the cell or
                // caption, or is dropped where there is none.
                if (name == "table" || !at) {
                    if (name == "table")
                        push(name, Space::Html);
                    return true;
                }
                popTo(*at);
                continue;
            }
            if (context == "template") {
                const Open::Content content = m_stack[*at].content;
                if (name == "table") {
                    push(name, Space::Html);
                } else if (content != Open::Content::Body) {
                    clearAbove();
                    if (name != "col")
                        push(name, Space::Html);
                }
                return true;
            }
            if (context == "colgroup") {
                // A column group holds columns; anything else closes it, but only when it is
                // the current element.
                if (name == "col")
                    return true;
                if (*at + 1 != m_stack.size())
                    return true;
                popTo(*at);
                continue;
            }
            if (context == "tr") {
                if (cell) {
                    clearAbove();
                    push(name, Space::Html);
                    return true;
                }
                popTo(*at);
                continue;
            }
            if (isOneOf(context, {"tbody", "thead", "tfoot"})) {
                if (cell || name == "tr") {
                    clearAbove();
                    if (cell)
                        push("tr", Space::Html);
                    push(name, Space::Html);
                    return true;
                }
                popTo(*at);
                continue;
            }
            // In the table itself.
            if (name == "table") {
                popTo(*at);
                continue;
            }
            clearAbove();
            if (cell || name == "tr")
                push("tbody", Space::Html);
            if (cell)
                push("tr", Space::Html);
            push(name == "col" ? "colgroup" : name, Space::Html);
            return true;
        }
    }

    // The end of a formatting element, or an a or nobr opened again: when it is open with no
    // other kind of element above it, it is closed. Otherwise the parser moves elements around
    // without opening more, which leaves the count as it is.
    void closeFormatting(const std::string& name, bool byItsEnd = false) {
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html && open.name == name) {
                popTo(i, byItsEnd);
                return;
            }
            if (open.space != Space::Html || isOneOf(open.name, kSpecial) ||
                isOneOf(open.name, kScopeBoundary))
                return;
        }
    }

    void endHtml(const std::string& name) {
        if (top() == "colgroup" && name != "colgroup" && name != "col" && name != "template")
            popTo(m_stack.size() - 1);
        if (isOneOf(name, kFormatting)) {
            closeFormatting(name, true);
            return;
        }
        if (name == "p") {
            closeIfInScope("p", {"button"}, false, true);
            return;
        }
        if (name == "li") {
            closeIfInScope("li", {"ol", "ul"}, false, true);
            return;
        }
        if (isOneOf(name, kHeadings)) {
            for (std::size_t i = m_stack.size(); i-- > 0;) {
                const Open& open = m_stack[i];
                if (open.space == Space::Html && isOneOf(open.name, kHeadings)) {
                    popTo(i, true);
                    return;
                }
                if (open.space == Space::Integration ||
                    (open.space == Space::Html && isOneOf(open.name, kScopeBoundary)))
                    return;
            }
            return;
        }
        if (isOneOf(name, {"td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup",
                           "table"})) {
            closeIfInScope(name, {}, true, true);
            return;
        }
        if (name == "option" || name == "optgroup") {
            if (top() == name)
                popTo(m_stack.size() - 1, true);
            return;
        }
        if (name == "select") {
            closeSelect(true);
            return;
        }
        if (name == "form") {
            // The parser takes the form alone off the stack.
            if (const std::optional<std::size_t> at = inScope("form"))
                m_stack.erase(m_stack.begin() + std::ptrdiff_t(*at));
            return;
        }
        if (isOneOf(name, {"html", "head", "body", "br"}))
            return;
        if (name == "template") {
            // A template closes whatever is open above it, in no scope.
            for (std::size_t i = m_stack.size(); i-- > 0;)
                if (m_stack[i].space == Space::Html && m_stack[i].name == "template")
                    return popTo(i, true);
            return;
        }
        if (name == "frameset") {
            if (top() == "frameset") {
                popTo(m_stack.size() - 1, true);
                m_afterFrameset = m_stack.empty();
            }
            return;
        }
        if (isOneOf(name, kScopedEnd)) {
            closeIfInScope(name, {}, false, true);
            return;
        }
        // Any other end tag closes the nearest element of its name, but none past a special one.
        for (std::size_t i = m_stack.size(); i-- > 0;) {
            const Open& open = m_stack[i];
            if (open.space == Space::Html && open.name == name) {
                popTo(i, true);
                return;
            }
            if (open.space != Space::Html || isOneOf(open.name, kSpecial))
                return;
        }
    }

    // Every start tag counts as opening an element for good (see startElement).
    bool m_everyTagCounts = false;
    // Whether a frameset would still replace the page: nothing shown yet.
    bool m_framesetOk = true;
    // Whether the page's body has begun: only a head's elements came before.
    bool m_inBody = false;
    // A frameset closed the page: nothing but frames is read after it.
    bool m_afterFrameset = false;
    PageNesting m_limits;
    PageNesting m_result;
    std::vector<Open> m_stack;
    // How many elements closed without their end tag, where a valid page has one, stay counted.
    std::size_t m_unsure = 0;
    // How many closed formatting elements the parser may open again, and how many were closed of
    // each kind.
    std::size_t m_reopenable = 0;
    std::map<std::string, std::size_t> m_closedFormatting;
};

} // namespace

PageNesting pageNesting(std::string_view page, const PageNesting& limits) {
    using namespace html;
    Tree tree(limits);
    // Text between tags: once any is more than blanks (a NUL is dropped unseen), a frameset no
    // longer replaces the page.
    const auto noteText = [&](std::size_t from, std::size_t to) {
        if (!tree.framesetOk())
            return;
        for (std::size_t i = from; i < std::min(to, page.size()); ++i) {
            if (!isSpace(page[i]) && page[i] != '\0') {
                tree.text();
                return;
            }
        }
    };
    std::size_t at = page.find('<');
    noteText(0, at);
    while (at != std::string_view::npos && at + 1 < page.size() && !tree.passed()) {
        const char next = page[at + 1];
        std::size_t resume = at + 1;
        if (page.compare(at, 4, "<!--") == 0) {
            resume = commentEnd(page, at);
        } else if (next == '!' || next == '?') {
            // A doctype or a bogus comment, to its '>'; CDATA in foreign content to its "]]>".
            const bool cdata = !tree.inHtml() && page.compare(at, 9, "<![CDATA[") == 0;
            const std::size_t close = page.find(cdata ? "]]>" : ">", at + 2);
            resume = close == std::string_view::npos ? page.size() : close + (cdata ? 3 : 1);
        } else if (next == '/' && at + 2 < page.size() && isAsciiLetter(page[at + 2])) {
            const std::optional<TagText> tag = readTag(page, at + 2);
            if (!tag)
                break;
            tree.end(tag->name);
            resume = tag->end;
        } else if (next == '/') {
            // "</>" is dropped; any other "</" begins a bogus comment.
            const std::size_t close = page.find('>', at + 2);
            resume = close == std::string_view::npos ? page.size() : close + 1;
        } else if (isAsciiLetter(next)) {
            const std::optional<TagText> tag = readTag(page, at + 1);
            if (!tag)
                break;
            resume = tag->end;
            if (tree.start(tag->name, tag->selfClosing, tag->attributes)) {
                if (tag->name == "plaintext")
                    break;
                resume = tag->name == "script" ? scriptEnd(page, resume)
                                               : rawTextEnd(page, resume, tag->name);
            }
        } else {
            // A '<' that begins no tag is text.
            tree.text();
        }
        at = page.find('<', resume);
        noteText(resume, at);
    }
    return tree.result();
}

} // namespace Parvix::host
