/*
 * Lets a page open a local-file source only when the page itself is a local file.
 */
#include "plugin/controller/SourceOrigin.h"

#include "support/util/PXText.h"

namespace Parvix {

namespace {

bool isLocalFile(const PXUrl& url) {
    return equalsIgnoringCase(url.scheme(), "file");
}

} // namespace

bool pageMayOpen(std::string_view pageUrl, const PXUrl& source) {
    return !isLocalFile(source) || isLocalFile(PXUrl(pageUrl));
}

} // namespace Parvix
