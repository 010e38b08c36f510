#pragma once

#include <string>
#include <string_view>

namespace Parvix::platform::com {

// The conversions of code page 65001: an unpaired surrogate, or an ill-formed UTF-8 sequence,
// becomes U+FFFD instead of failing, so a text always converts.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

} // namespace Parvix::platform::com
