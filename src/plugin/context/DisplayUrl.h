#pragma once

#include <string>
#include <string_view>

namespace Parvix {

class PXUrl;

// The one form of a source URL that is shown or logged: window titles, print document names, the
// properties page, messages. The text without the password of its user information, its escapes
// decoded for reading where that keeps the URL's form (a server is sent it as written).
std::string displayUrl(const PXUrl& url);

// A local file as a message names it: the file's name, or the whole path when that names none,
// as it may be shown (shownText).
std::string displayFileName(std::string_view path);

// The source as a message names it: a local file (a file: URL) by its file's name, as the
// programs name a file given as a path; any other source by its displayUrl.
std::string displaySourceName(const PXUrl& url);

} // namespace Parvix
