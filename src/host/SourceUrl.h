#pragma once

#include <string>
#include <string_view>

namespace Parvix::host {

// A text with a scheme before "://", or a jpip: or wvxlet: URL, is a URL; anything else a path.
bool isUrl(std::string_view text);

// A URL as it is; a path as the file URL of its absolute form, since the controller takes
// absolute URLs only. The path is percent-encoded, so that a '%' or '+' of a name comes back as
// it is.
std::string sourceUrl(std::string_view urlOrPath);

} // namespace Parvix::host
