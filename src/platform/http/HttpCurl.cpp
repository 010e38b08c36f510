/*
 * Prepares libcurl easy handles for the image server connection and maps their results onto
 * WinInet error numbers. makeEasy initialises curl once per process before it makes any handle.
 * requestUrlError screens a URL before any request is made. setCommonOptions then applies the
 * options every request shares, and curlError translates the CURLcode that a transfer returns.
 */
#include "platform/http/HttpCurl_internal.h"

#include "platform/http/WinInetErrors.h"
#include "platform/locale/AsciiCase.h"

#include <algorithm>
#include <mutex>

namespace Parvix::platform::http {
namespace {

constexpr const char* userAgent = "PXIImageServerConnection";
constexpr const char* allowedProtocols = "http,https";
constexpr long maxRedirects = 10;

// Whether an http(s) URL names no server: it has no authority, or an empty one. curl would take
// the first part of the path for one, and ask a name server for "tmp" of http:///tmp/a.wx4 or of
// tmp/a.wx4 (whose scheme it guesses). It refuses the other schemes itself, before it looks for
// a server.
bool namesNoServer(std::string_view url) {
    const std::size_t colon = url.find(':');
    // No colon, or a colon after the first '/', '?' or '#', means the URL has no scheme, as in
    // "tmp/a.wx4". If none of those characters is present, find_first_of gives npos and any colon
    // counts.
    if (colon == std::string_view::npos || colon > url.find_first_of("/?#"))
        return true;
    const std::string_view scheme = url.substr(0, colon);
    if (!equalsAsciiCase(scheme, "http") && !equalsAsciiCase(scheme, "https"))
        return false;
    std::string_view authority = url.substr(colon + 1);
    if (!authority.starts_with("//"))
        return true;
    authority.remove_prefix(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // With no '@', rfind gives npos, and npos + 1 wraps to 0, so nothing is cut. Otherwise the
    // user part is dropped, so "u@:80" leaves ":80", which names no server.
    authority.remove_prefix(authority.rfind('@') + 1);
    return authority.empty() || authority.front() == ':';
}

} // namespace

Easy makeEasy() {
    static std::once_flag once;
    // call_once makes curl_global_init run once, even when several threads call makeEasy together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return Easy(curl_easy_init());
}

int curlError(CURLcode code, CURL* easy) {
    long redirects = 0;
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After a redirect, this means the Location pointed to a scheme outside allowedProtocols.
        // The redirect count tells that case apart from a first URL with a bad scheme.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        return redirects > 0 ? wininet::RedirectFailed : wininet::UnrecognizedScheme;
    case CURLE_URL_MALFORMAT:
        return wininet::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return wininet::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return wininet::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return wininet::Timeout;
    case CURLE_ABORTED_BY_CALLBACK:
        return wininet::OperationCancelled;
    case CURLE_TOO_MANY_REDIRECTS:
        return wininet::RedirectFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return wininet::ConnectionAborted;
    case CURLE_SEND_ERROR:
        return wininet::ConnectionReset;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return wininet::InvalidServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
    // No store of trusted certificates (a machine without a CA bundle) is as sure a refusal of
    // the server's certificate, and says to the user what is missing.
    case CURLE_SSL_CACERT_BADFILE:
        return wininet::InvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
        return wininet::SecurityChannelError;
    case CURLE_WRITE_ERROR:
        return wininet::WriteFault;
    case CURLE_OUT_OF_MEMORY:
        return wininet::NotEnoughMemory;
    default:
        return wininet::InternalError;
    }
}

int requestUrlError(std::string_view url) {
    // The view is three characters long, so the NUL is searched for too; a plain literal would end
    // before it. A NUL would also cut the URL short where c_str hands it to curl.
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
        namesNoServer(url))
        return wininet::InvalidUrl;
    // The length is checked only after the form, so a malformed URL gets InvalidUrl whatever its
    // length.
    return url.size() > kMaxRequestUrlBytes ? wininet::UrlTooLong : 0;
}

bool setCommonOptions(CURL* easy, const std::string& url, const HttpSettings& settings,
                      curl_xferinfo_callback progress, void* progressData) {
    const long connectMs = static_cast<long>(settings.connectTimeout.count());
    // curl's low-speed check runs only when both the limit and the time are nonzero, so a time of
    // 0 is raised to 1 second.
    const long lowSpeedSeconds = std::max(1L, static_cast<long>(settings.lowSpeedTime.count()));
    // The chain stops at the first option curl refuses, so false leaves the later options unset.
    // REDIR_PROTOCOLS holds redirects to http and https as well. NOPROGRESS 0 is needed for the
    // transfer-info callback to be called at all.
    return curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowedProtocols) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytes) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_XFERINFODATA, progressData) == CURLE_OK;
}

} // namespace Parvix::platform::http
