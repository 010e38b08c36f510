#include "host/SourceUrl.h"

#include "support/url/PXPercentCoding.h"

#include <filesystem>
#include <system_error>

namespace Parvix::host {

bool isUrl(std::string_view text) {
    const auto colon = text.find(':');
    // A single letter before the colon is a drive, not a scheme.
    if (colon == std::string_view::npos || colon < 2)
        return false;
    return text.substr(colon).starts_with("://") || text.starts_with("jpip:") ||
           text.starts_with("wvxlet:");
}

std::string sourceUrl(std::string_view urlOrPath) {
    if (isUrl(urlOrPath))
        return std::string(urlOrPath);
    std::error_code failed;
    const std::string absolute = std::filesystem::absolute(urlOrPath, failed).string();
    return "file://" + percentEncode(failed ? urlOrPath : std::string_view(absolute));
}

} // namespace Parvix::host
