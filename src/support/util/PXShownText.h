#pragma once

#include <string>
#include <string_view>

namespace Parvix {

// How a character that may not be shown as it is is written instead.
enum class PXShownEscape {
    // '\x' and two upper-case hexadecimal digits for a byte (a control of ASCII, or a byte of no
    // well-formed UTF-8 sequence), "\u{" and the code point in upper-case hexadecimal and '}'
    // for any other character: names, messages, the words of servers and libraries.
    Backslash,
    // '%' and two upper-case hexadecimal digits for each of its bytes: a URL.
    Percent,
};

// Text from outside (a file's name or metadata, a server's reply, a page, a library's words, a
// command line) as it may reach a screen or a terminal: each character that would act there
// rather than show is written as an escape, as is each byte of no well-formed UTF-8 sequence.
// Those characters are the controls of ASCII (C0, a line break and ESC among them, and DEL) and
// of Latin-1 (C1: U+009B is a terminal's CSI), the line and paragraph separators (U+2028,
// U+2029), and the characters that show nothing of their own: the format characters (among them
// the marks, embeddings, overrides and isolates that reorder bidirectional text, the zero width
// space and joiners, the soft hyphen, the byte order mark and the tags) and the other invisible
// ones (the combining grapheme joiner, the Hangul fillers). Every other character stays as it
// is, so a text that holds none of them is shown as it is, and screening twice is screening
// once.
std::string shownText(std::string_view text, PXShownEscape form = PXShownEscape::Backslash);

} // namespace Parvix
