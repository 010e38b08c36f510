#pragma once

#include "platform/npapi/NpapiFunctions.h"

#include <string>

namespace Parvix::test {

// The page a test's browser says holds its NPAPI instances: set it to a local page, so that a
// local file may show.
inline std::string& browserPage() {
    static std::string page;
    return page;
}

// The browser's getvalue: the page's URL, and nothing else.
inline platform::npapi::NPError answerDocumentUrl(platform::npapi::NPP, int variable, void* value) {
    if (variable != platform::npapi::kDocumentUrl)
        return platform::npapi::kGenericError;
    *static_cast<const char**>(value) = browserPage().c_str();
    return platform::npapi::kNoError;
}

} // namespace Parvix::test
