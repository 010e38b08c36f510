#pragma once

#include "platform/http/HttpSettings.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace Parvix::platform::http {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// A fresh handle, curl set up first for the process; null when curl cannot make one.
Easy makeEasy();

// The WinINet error number of a curl result (a failed write is a write fault).
int curlError(CURLcode code, CURL* easy);

// Everything a request of ours sets: the URL, http and https only (also on redirects), TLS
// verification, our user agent, the time-outs of `settings`, and a progress callback (polled
// also while the server is silent) whose non-zero answer cancels.
bool setCommonOptions(CURL* easy, const std::string& url, const HttpSettings& settings,
                      curl_xferinfo_callback progress, void* progressData);

} // namespace Parvix::platform::http
