#pragma once

#include "host/PageTag.h"

#include <optional>
#include <string>
#include <string_view>

namespace Parvix::host {

struct HtmlTag {
    // ASCII lower case, as are the attribute names.
    std::string name;
    bool end = false;
    // In tag order, values with their character references decoded. A name given twice keeps its
    // first value, as browsers do.
    NameValues attributes;

    const std::string* attribute(std::string_view lowerName) const;
};

// The tags of an HTML page in page order, read the way a browser reads them but only as far as
// finding tags needs: comments, doctypes and processing instructions are skipped, and so is the
// content of the elements whose content is text (script, style, title, textarea and the like),
// so that a tag written inside them is not taken for one.
class HtmlTagScanner {
public:
    explicit HtmlTagScanner(std::string_view page) : m_page(page) {}

    // The next tag, or nothing once the page ends. A tag, comment or raw-text element that the
    // page ends inside yields nothing: a cut page never gives a tag it does not hold whole.
    std::optional<HtmlTag> next();

private:
    bool readTag(HtmlTag& tag);
    bool readAttribute(HtmlTag& tag);
    bool skipPast(std::string_view terminator);
    void skipRawText();

    std::string_view m_page;
    std::size_t m_pos = 0;
    // The element whose text content comes next, when the last tag opened one.
    std::string m_rawTextElement;
};

// An attribute value with its character references replaced: &amp; &lt; &gt; &quot; &apos; and
// numeric ones (&#NNN; &#xHH;) as UTF-8; a reference to NUL, a surrogate or a number past
// U+10FFFF gives U+FFFD. Anything else, an unknown name or a reference without its ';' among
// them, stays as written.
std::string decodeCharacterReferences(std::string_view text);

} // namespace Parvix::host
