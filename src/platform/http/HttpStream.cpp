/*
 * Sends one GET through curl and passes each header line and body part to the request's callbacks,
 * keeping nothing. streamRequest checks the URL and the thread's limits, copies the process
 * settings, and points curl's header, body and progress callbacks at one Exchange on its stack
 * while the blocking transfer runs.
 */
#include "platform/http/HttpStream.h"

#include "platform/http/HttpCurl_internal.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/http/WinInetErrors.h"

#include <cctype>

namespace Parvix::platform::http {
namespace {

struct Exchange {
    CURL* easy = nullptr;
    const HttpStreamRequest* request = nullptr;
    // A copy taken when the exchange starts, so a later setHttpSettings does not reach a running
    // exchange.
    HttpCancelCheck settingsCancelled;
    // The error the calling thread's limits ended it with.
    int threadLimit = 0;
};

// Strips whitespace at both ends, including the CR LF that ends a header line.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Called once per header line. Lines without a colon, such as the status line and the blank line
// ending the headers, are skipped. "Content-Type: text/html" with its CR LF gives the name
// Content-Type and the value text/html.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    const auto& exchange = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && exchange.request->onHeader)
        exchange.request->onHeader(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return size * count;
}

std::size_t onStreamBody(char* data, std::size_t size, std::size_t count, void* user) {
    const auto& exchange = *static_cast<Exchange*>(user);
    // The bytes count toward the thread's limits before the callback sees them, whatever the
    // status. Returning 0 makes curl abort the transfer.
    noteThreadFetchBytes(size * count);
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (exchange.request->onBody && !exchange.request->onBody(status, bytes))
        return 0;
    return size * count;
}

int onStreamProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    // Stored so that streamRequest reports the thread's time-limit or cancelled error rather than
    // curl's abort code.
    if ((exchange.threadLimit = threadFetchLimitError()) != 0)
        return 1;
    const bool stop = (exchange.request->cancelled && exchange.request->cancelled()) ||
                      (exchange.settingsCancelled && exchange.settingsCancelled());
    return stop ? 1 : 0;
}

} // namespace

HttpStreamResult streamRequest(const HttpStreamRequest& request) {
    HttpStreamResult result;
    if ((result.error = requestUrlError(request.url)) != 0)
        return result;
    // A run that is already late or cancelled makes no connection.
    if ((result.error = threadFetchLimitError()) != 0)
        return result;
    const Easy easy = makeEasy();
    if (!easy) {
        result.error = wininet::InternalError;
        return result;
    }
    const HttpSettings settings = httpSettings();
    Exchange exchange{easy.get(), &request, settings.cancelled};
    bool ok = setCommonOptions(easy.get(), request.url, settings, onStreamProgress, &exchange) &&
              curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, onStreamBody) == CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
    // A 401 comes back only as the status; no credential prompt is asked here.
    if (ok && request.credentials)
        ok = curl_easy_setopt(easy.get(), CURLOPT_HTTPAUTH, CURLAUTH_ANY) == CURLE_OK &&
             curl_easy_setopt(easy.get(), CURLOPT_USERNAME, request.credentials->user.c_str()) ==
                 CURLE_OK &&
             curl_easy_setopt(easy.get(), CURLOPT_PASSWORD,
                              request.credentials->password.c_str()) == CURLE_OK;
    if (!ok) {
        result.error = wininet::InternalError;
        return result;
    }
    const CURLcode code = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    result.error = exchange.threadLimit != 0 ? exchange.threadLimit : curlError(code, easy.get());
    return result;
}

} // namespace Parvix::platform::http
