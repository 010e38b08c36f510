#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Parvix::host::html {

// A page's text read as an HTML tokenizer reads it, as far as where its tags begin and end: what
// the nesting of a page is counted from.

bool isAsciiLetter(char c);
// HTML's blanks: tab, line feed, form feed, carriage return and space.
bool isSpace(char c);

// Where the raw text that began before `at` ends: at the '<' of "</name" followed by a blank,
// '/' or '>'; the page's size when it runs to the end.
std::size_t rawTextEnd(std::string_view page, std::size_t at, std::string_view name);

// Where a script's text that begins at `at` ends, by the tokenizer's script states: "<!--" begins
// an escape, in which "<script" begins a second one that "</script" ends without ending the
// script, and "-->" ends both.
std::size_t scriptEnd(std::string_view page, std::size_t at);

// The end of the comment that begins at `at` ("<!--"): past "-->" or "--!>", or right away for
// "<!-->" and "<!--->".
std::size_t commentEnd(std::string_view page, std::size_t at);

// A tag's name in ASCII lower case, its attributes' text as written, whether it closes itself,
// and where it ends (past its '>').
struct TagText {
    std::string name;
    std::string attributes;
    bool selfClosing = false;
    std::size_t end = 0;
};

// The tag whose name begins at `at` (just past its "<" or "</"); none when the page ends inside
// it, which drops it.
std::optional<TagText> readTag(std::string_view page, std::size_t at);

} // namespace Parvix::host::html
