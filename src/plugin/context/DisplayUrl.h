#pragma once

#include <string>

namespace Parvix {

class PXUrl;

// The one form of a source URL that is shown or logged: window titles, print document names, the
// properties page, messages. The raw text without the password of its user information.
std::string displayUrl(const PXUrl& url);

} // namespace Parvix
