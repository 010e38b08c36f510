#pragma once

#include <string>
#include <string_view>

namespace Parvix::host {

// A text with a scheme before "://", or a jpip: or wvxlet: URL (in any case), is a URL; anything
// else a path.
bool isUrl(std::string_view text);

// A URL as it is; a path as the file URL of its absolute form, since the controller takes
// absolute URLs only. The path is percent-encoded, so that a '%' or '+' of a name comes back as
// it is.
std::string sourceUrl(std::string_view urlOrPath);

// What a window shows as the name of a source: a path's or a file: URL's file name, or another
// URL without the password of its user information, either as it may be shown (shownText,
// decodeForDisplay).
std::string displayName(std::string_view urlOrPath);

} // namespace Parvix::host
