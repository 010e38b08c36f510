#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace Parvix::platform::http {

// What one download may take, who may stop it and who watches it, beside HttpSettings.
struct FetchControls {
    // The whole exchange, from its start to the body's end; 0 is no limit. Past it the download
    // ends with the time-limit error.
    std::chrono::seconds timeLimit{0};
    // The body's bytes; 0 is no limit. A body announced or grown past it ends the download with
    // the file-too-large error; nothing of it is kept.
    std::uint64_t sizeLimit = 0;
    // Polled with HttpSettings::cancelled: true ends the download with the cancelled error.
    std::function<bool()> cancelled{};
    // Told, on the thread of the download, of the body's bytes received so far, after each part.
    std::function<void(std::uint64_t bytes)> progress{};
};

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
HttpFetchResult fetchIntoUrlCache(std::string_view key, std::string_view requestUrl = {},
                                  const FetchControls& controls = {});

} // namespace Parvix::platform::http
