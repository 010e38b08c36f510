#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Parvix::host {

// How deep the elements of a page stand once an HTML5 parser has built its tree, found in one
// pass before the parse: the parser's time grows with how deep its stack of open elements is at
// each tag (every end tag, and every start tag that closes a paragraph, walks that stack), so a
// page is parsed only when both figures below are small.
struct PageNesting {
    // The most elements open at once.
    std::size_t deepest = 0;
    // The sum over the page's tags of how many elements are open at each.
    std::uint64_t work = 0;
};

// The page's nesting as the parser builds it: start and end tags read as its tokenizer reads them
// (attributes, comments, raw text such as scripts, foreign content), and the elements that a tag
// closes without its end tag closed (a paragraph by the next, a list item, a table cell...). An
// element is counted open as long as the parser could hold it open: where the parser's rules are
// not followed in full (misnested elements, say) the count errs high. A page that the parser may
// read by ways not followed here, and has aborted on (a foreign element named as a table's
// part), is given the largest depth there is; after a foreign select or template every start tag
// counts.
// The reading stops once either figure passes its limit in `limits`: the figures given then pass
// it too.
PageNesting pageNesting(std::string_view page, const PageNesting& limits);

} // namespace Parvix::host
