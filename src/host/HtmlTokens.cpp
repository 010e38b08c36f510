/*
 * Reads page text the way an HTML tokenizer does, just far enough to find where tags, comments,
 * script text and other raw text end. Each function takes the page and an offset and returns an
 * offset: past a tag's '>' for readTag, or the start of the closing "</" for the text scanners.
 * When nothing closes the construct, the text scanners and commentEnd return the page's size and
 * readTag returns none. tagFollows is the shared test that a tag name is complete.
 */
#include "host/HtmlTokens_internal.h"

#include "support/util/PXText.h"

namespace Parvix::host::html {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    // The remaining length is compared, not at plus the word's size; `at` is expected to be at
    // most the page's size.
    return text.size() - at >= word.size() &&
           equalsIgnoringCase(text.substr(at, word.size()), word);
}

// A name counts only when a blank, '/', '>' or the page's end follows it, so "</scripts" does not
// end a script.
bool tagFollows(std::string_view page, std::size_t at, std::string_view tag) {
    const std::size_t after = at + tag.size();
    return startsWithIgnoringCase(page, at, tag) && (after == page.size() || isSpace(page[after]) ||
                                                     page[after] == '/' || page[after] == '>');
}

} // namespace

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::size_t rawTextEnd(std::string_view page, std::size_t at, std::string_view name) {
    const std::string end = "</" + std::string(name);
    // Each "</" from `at` is tried in turn, ignoring case: for "title" in "x</titles></TITLE>" the
    // first is passed over for its 's', and the second is returned.
    for (std::size_t lt = page.find("</", at); lt != std::string_view::npos;
         lt = page.find("</", lt + 1))
        if (tagFollows(page, lt, end))
            return lt;
    return page.size();
}

std::size_t scriptEnd(std::string_view page, std::size_t at) {
    enum { Data, Escaped, DoubleEscaped } state = Data;
    for (std::size_t i = at; i < page.size();) {
        // Either escape state returns to plain script data at "-->", which is checked before
        // anything else.
        if (state != Data && page.compare(i, 3, "-->") == 0) {
            state = Data;
            i += 3;
        } else if (state == Data && page.compare(i, 4, "<!--") == 0) {
            i += 4;
            // "<!-->" escapes nothing.
            if (i < page.size() && page[i] == '>')
                ++i;
            else
                state = Escaped;
        } else if (state != DoubleEscaped && tagFollows(page, i, "</script")) {
            return i;
        } else if (state == Escaped && tagFollows(page, i, "<script")) {
            state = DoubleEscaped;
            // 7 is the length of "<script".
            i += 7;
        } else if (state == DoubleEscaped && tagFollows(page, i, "</script")) {
            state = Escaped;
            // 8 is the length of "</script".
            i += 8;
        } else {
            ++i;
        }
    }
    return page.size();
}

std::size_t commentEnd(std::string_view page, std::size_t at) {
    // `at` points at "<!--", so i starts just past it.
    std::size_t i = at + 4;
    if (page.compare(i, 1, ">") == 0)
        return i + 1;
    if (page.compare(i, 2, "->") == 0)
        return i + 2;
    // Each "--" is tried, overlapping ones included: in "<!-- a --->" the pair at 8 is followed by
    // '-', so the pair at 9 is used and 12 is returned.
    for (std::size_t dashes = page.find("--", i); dashes != std::string_view::npos;
         dashes = page.find("--", dashes + 1)) {
        if (page.compare(dashes + 2, 1, ">") == 0)
            return dashes + 3;
        if (page.compare(dashes + 2, 2, "!>") == 0)
            return dashes + 4;
    }
    // A comment never closed runs to the page's end.
    return page.size();
}

std::optional<TagText> readTag(std::string_view page, std::size_t at) {
    TagText tag;
    std::size_t i = at;
    // The name takes every byte up to a blank, '/' or '>'.
    while (i < page.size() && !isSpace(page[i]) && page[i] != '/' && page[i] != '>')
        tag.name += asciiLower(page[i++]);
    const std::size_t attributesStart = i;
    // The tokenizer's attribute states: a quote opens a value only after a name's '=', and a '='
    // where a name begins is part of that name.
    enum { BeforeName, InName, AfterName, BeforeValue } state = BeforeName;
    while (i < page.size()) {
        const char c = page[i];
        switch (state) {
        case BeforeName:
            // A '/' closes the tag only when '>' follows at once; any other '/' is skipped as a
            // blank.
            if (c == '>' || (c == '/' && page.compare(i + 1, 1, ">") == 0)) {
                tag.selfClosing = c == '/';
                tag.attributes = std::string(page.substr(attributesStart, i - attributesStart));
                // For "a href=x/>" the unquoted value takes "x/", so the tag ends at '>' with
                // selfClosing false.
                tag.end = i + (c == '/' ? 2 : 1);
                return tag;
            }
            if (!isSpace(c) && c != '/')
                state = InName;
            ++i;
            break;
        case InName:
        case AfterName:
            if (c == '=') {
                state = BeforeValue;
                ++i;
            } else if (c == '/' || c == '>' || (state == AfterName && !isSpace(c))) {
                state = BeforeName;
            } else {
                if (isSpace(c))
                    state = AfterName;
                ++i;
            }
            break;
        case BeforeValue:
            if (isSpace(c)) {
                ++i;
            } else if (c == '"' || c == '\'') {
                // A quoted value may hold '>' or blanks; a quote that never closes drops the whole
                // tag.
                const std::size_t close = page.find(c, i + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                i = close + 1;
                state = BeforeName;
            } else if (c == '>') {
                // A '>' right after '=' leaves the value empty and lets BeforeName end the tag.
                state = BeforeName;
            } else {
                // An unquoted value runs to a blank or '>', a '/' in it included.
                while (i < page.size() && !isSpace(page[i]) && page[i] != '>')
                    ++i;
                state = BeforeName;
            }
            break;
        }
    }
    return std::nullopt;
}

} // namespace Parvix::host::html
