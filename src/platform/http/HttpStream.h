#pragma once

#include "platform/http/HttpSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Parvix::platform::http {

// One GET whose reply depends on the state of a session at the server, so it is never cached:
// its headers and body go to callbacks as they arrive. Time-outs are those of HttpSettings;
// `cancelled` (polled at least about once a second, also while the server is silent) and a
// false answer of a callback end it.
struct HttpStreamRequest {
    std::string url;
    // Sent through curl's credential options, never as part of the URL.
    std::optional<HttpCredentials> credentials;
    std::function<void(std::string_view name, std::string_view value)> onHeader;
    // The HTTP status is known when this is called.
    std::function<bool(long status, std::span<const std::uint8_t> bytes)> onBody;
    std::function<bool()> cancelled;
};

struct HttpStreamResult {
    // 0, or the WinINet error number (platform/http/WinInetErrors.h); a callback's false answer
    // gives the write-fault error.
    int error = 0;
    long status = 0;
};

HttpStreamResult streamRequest(const HttpStreamRequest& request);

} // namespace Parvix::platform::http
