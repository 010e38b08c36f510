#include "support/util/PXText.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <cctype>
#include <new>
#include <strings.h>

namespace Parvix {

bool equalsIgnoringCase(const char* a, const char* b) {
    if (!a || !b)
        return a == b;
    return strcasecmp(a, b) == 0;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Byte by byte over the whole length: an embedded NUL must not end the comparison early.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string stringFromText(const char* text) {
    return text ? std::string(text) : std::string();
}

std::string intToString(int value) {
    return std::to_string(value);
}

std::string lowerCaseString(const char* text) {
    try {
        std::string out = stringFromText(text);
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    } catch (const std::bad_alloc&) {
        throw PXUtilException(Status::NoMemory);
    }
}

void hexEncodeUpper(const std::uint8_t* first, const std::uint8_t* end, char* out) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (; first != end; ++first) {
        *out++ = digits[*first >> 4];
        *out++ = digits[*first & 0x0F];
    }
}

std::string hexEncodeUpper(const std::uint8_t* data, std::size_t count) {
    std::string out(count * 2, '\0');
    hexEncodeUpper(data, data + count, out.data());
    return out;
}

} // namespace Parvix
