/*
 * Tells URLs from paths as the command line gives them, turns a path into the absolute file: URL
 * the controller needs, and picks the name a window shows for either kind of source.
 */
#include "host/SourceUrl.h"

#include "plugin/context/DisplayUrl.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"
#include "support/util/PXText.h"

#include <filesystem>
#include <system_error>

namespace Parvix::host {

bool isUrl(std::string_view text) {
    const auto colon = text.find(':');
    // A single letter before the colon is a drive, not a scheme.
    if (colon == std::string_view::npos || colon < 2)
        return false;
    const std::string_view scheme = text.substr(0, colon);
    return text.substr(colon).starts_with("://") || equalsIgnoringCase(scheme, "jpip") ||
           equalsIgnoringCase(scheme, "wvxlet");
}

std::string sourceUrl(std::string_view urlOrPath) {
    if (isUrl(urlOrPath))
        return std::string(urlOrPath);
    std::error_code failed;
    const std::string absolute = std::filesystem::absolute(urlOrPath, failed).string();
    // When absolute() fails, the path is encoded as it was given, which may be relative.
    return "file://" + percentEncode(failed ? urlOrPath : std::string_view(absolute));
}

std::string displayName(std::string_view urlOrPath) {
    if (isUrl(urlOrPath))
        return displaySourceName(PXUrl(std::string(urlOrPath)));
    return displayFileName(urlOrPath);
}

} // namespace Parvix::host
