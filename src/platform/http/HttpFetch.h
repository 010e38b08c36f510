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

// GET of the URL `key` (http or https only, redirects included; a CR, LF or NUL in the text is
// refused before any exchange) with the settings of HttpSettings, sent as `requestUrl` when one
// is given (the key's URL encoded for the wire). A 401 asks the credential prompt and, when it
// answers, sends the request again. Only a complete 200 body becomes the cache entry keyed by
// `key`: it is written to a temporary file beside the entry and renamed into place when the
// transfer has ended well. An error page, a truncated body or a cancelled transfer leaves the
// cache as it was (error 0 with cached false for a complete reply of any other status).
HttpFetchResult fetchIntoUrlCache(std::string_view key, std::string_view requestUrl = {});

} // namespace Parvix::platform::http
