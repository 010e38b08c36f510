#pragma once

#include "support/url/PXUrl.h"

#include <string_view>

namespace Parvix {

// A page from the web may not show the user's files: false when `source` (the URL exactly as it
// will be opened, after every decoding) is a local file and `pageUrl`, the page that embeds the
// control, is not. A page nobody could name counts as one from the web. Schemes compare in ASCII
// case, so that no spelling of "file" slips through.
bool pageMayOpen(std::string_view pageUrl, const PXUrl& source);

} // namespace Parvix
