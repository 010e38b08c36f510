#pragma once

#include <string>
#include <string_view>

namespace Parvix::platform::com {

// The conversions of code page 65001: an unpaired surrogate, or an ill-formed UTF-8 sequence,
// becomes U+FFFD instead of failing, so a text always converts.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// Names of properties and members match in ASCII case only, so no locale can change a match.
bool equalsAsciiCase(std::u16string_view a, std::u16string_view b);

} // namespace Parvix::platform::com
