#pragma once

#include "platform/http/HttpSettings.h"

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Parvix::platform::http {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// A fresh handle, curl set up first for the process; null when curl cannot make one.
Easy makeEasy();

// The WinINet error number of a curl result (a failed write is a write fault).
int curlError(CURLcode code, CURL* easy);

// The longest URL a request is made of: curl builds a request in a buffer of at most 1 MiB, and
// tells a longer one as memory that ran out.
inline constexpr std::size_t kMaxRequestUrlBytes = std::size_t(512) << 10;

// 0 for a URL that a request can be made of; wininet::InvalidUrl for one with a line break or a
// zero byte, which would split or end the request, or without a server, and wininet::UrlTooLong
// for one longer than kMaxRequestUrlBytes.
int requestUrlError(std::string_view url);

// Everything a request of ours sets: the URL, http and https only (also on redirects), TLS
// verification, our user agent, the time-outs of `settings`, and a progress callback (polled
// also while the server is silent) whose non-zero answer cancels.
bool setCommonOptions(CURL* easy, const std::string& url, const HttpSettings& settings,
                      curl_xferinfo_callback progress, void* progressData);

} // namespace Parvix::platform::http
