#include "plugin/context/DisplayUrl.h"

#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"

namespace Parvix {

std::string displayUrl(const PXUrl& url) {
    if (url.password().empty())
        return decodeForDisplay(url.toString());
    PXUrl shown = url;
    shown.clearPassword();
    return decodeForDisplay(shown.toString());
}

} // namespace Parvix
