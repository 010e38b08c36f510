#include "plugin/context/DisplayUrl.h"

#include "support/url/PXUrl.h"

namespace Parvix {

std::string displayUrl(const PXUrl& url) {
    if (url.password().empty())
        return url.toString();
    PXUrl shown = url;
    shown.clearPassword();
    return shown.toString();
}

} // namespace Parvix
