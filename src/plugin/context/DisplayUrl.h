#pragma once

#include <string>

namespace Parvix {

class PXUrl;

// The one form of a source URL that is shown or logged: window titles, print document names, the
// properties page, messages. The text without the password of its user information, its escapes
// decoded for reading where that keeps the URL's form (a server is sent it as written).
std::string displayUrl(const PXUrl& url);

} // namespace Parvix
