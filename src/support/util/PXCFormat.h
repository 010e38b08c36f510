#pragma once

#include <string>

namespace Parvix {

// printf formatting in C notation ('.' as the decimal point, no grouping) whatever the user's
// locale: the calling thread switches to the "C" numeric locale for the call only, so the process
// locale and other threads are untouched.
std::string cFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts UTF-8 text to at most `maxBytes` bytes without splitting a character.
std::string cutUtf8(std::string text, std::size_t maxBytes);

} // namespace Parvix
