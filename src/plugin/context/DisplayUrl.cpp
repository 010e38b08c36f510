/*
 * Turns a source URL into the text shown for it. displayUrl removes any password before decoding
 * escapes for display. displaySourceName reduces a file: URL that converts to a native path to its
 * file name through displayFileName, and falls back to displayUrl otherwise.
 */
#include "plugin/context/DisplayUrl.h"

#include "core/PXStatus.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"
#include "support/util/PXShownText.h"
#include "support/util/PXText.h"

#include <filesystem>
#include <optional>

namespace Parvix {

std::string displayUrl(const PXUrl& url) {
    if (url.password().empty())
        return decodeForDisplay(url.toString());
    // Only a copy loses its password; the caller's URL is left untouched.
    PXUrl shown = url;
    shown.clearPassword();
    return decodeForDisplay(shown.toString());
}

std::string displayFileName(std::string_view path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a separator, such as "/tmp/", has an empty filename(), so the whole path is
    // shown.
    return shownText(name.empty() ? path : std::string_view(name));
}

std::string displaySourceName(const PXUrl& url) {
    PXFilePath path;
    if (!equalsIgnoringCase(url.scheme(), "file") || url.toDecodedFilePath(path) != Status::Ok)
        return displayUrl(url);
    const std::optional<std::string> native = nativeFilePath(path);
    if (!native)
        return displayUrl(url);
    return displayFileName(*native);
}

} // namespace Parvix
