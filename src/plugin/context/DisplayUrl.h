#pragma once

#include <string>

namespace Parvix {

class PXUrl;

// The one form of a source URL that is shown or logged: window titles, print document names, the
// properties page, messages. The text without the password of its user information, its escapes
// decoded for reading where that keeps the URL's form (a server is sent it as written).
std::string displayUrl(const PXUrl& url);

// The source as a message names it: a local file (a file: URL) by its file's name, as the
// programs name a file given as a path; any other source by its displayUrl.
std::string displaySourceName(const PXUrl& url);

} // namespace Parvix
