#pragma once

#include <string_view>

namespace Parvix::platform::http {

struct HttpFetchResult {
    // 0, or the WinINet/Win32 error number of the failure (platform/http/WinInetErrors.h).
    int error = 0;
    // The HTTP status of the last reply; 0 when none came.
    long status = 0;
    // True when the body was stored as the cache entry of the URL text.
    bool cached = false;
};

// GET of `url` (http or https only, redirects included; a CR, LF or NUL in the text is refused
// before any exchange) with the settings of HttpSettings. A 401 asks the credential prompt and,
// when it answers, sends the request again. Only a complete 2xx body becomes the cache entry
// keyed by the URL text: it is written to a temporary file beside the entry and renamed into
// place when the transfer has ended well. An error page, a truncated body or a cancelled
// transfer leaves the cache as it was (error 0 with cached false for a complete non-2xx reply).
HttpFetchResult fetchIntoUrlCache(std::string_view url);

} // namespace Parvix::platform::http
