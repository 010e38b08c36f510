/*
 * Formats printf-style text under a C numeric locale held for this call only, measuring first and
 * then writing, and shortens UTF-8 text at a character boundary.
 */
#include "support/util/PXCFormat.h"

#include "platform/locale/ThreadLocale.h"

#include <cstdarg>
#include <cstdio>

namespace Parvix {

std::string cFormat(const char* format, ...) {
    platform::ThreadLocaleSwitch numeric;
    (void)numeric.set(LC_NUMERIC, "C");
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // Each vsnprintf pass consumes its va_list, so the writing pass needs a copy taken before the
    // measuring one.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // The extra byte takes the terminating zero vsnprintf writes; the resize below drops it. A
        // zero or negative length leaves the text empty.
        text.resize(static_cast<std::size_t>(length) + 1);
        (void)std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string cutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Continuation bytes are 10xxxxxx: back up to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace Parvix
