#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace Parvix::platform::http {

struct HttpCredentials {
    std::string user;
    std::string password;
};

// Asked when a server answers 401, on the thread of the download, with the server's host name:
// the credentials to send the request again with, or none when the user cancels (the 401 reply
// then ends the download). The UI layer answers from its window thread; tests from a script.
// Credentials live for the one download and are never stored or logged.
using HttpCredentialPrompt = std::function<std::optional<HttpCredentials>(const std::string&)>;
// Polled while a download runs (at least about once a second, also while the server is
// silent): true ends it with the cancelled error. Set by whoever must not wait for a stalled
// server, such as a viewer that is closing.
using HttpCancelCheck = std::function<bool()>;

// What every download of the process uses; each download copies them when it starts.
struct HttpSettings {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    // A transfer slower than lowSpeedBytes per second for lowSpeedTime (whole seconds, at least
    // one) ends with the time-out error.
    std::chrono::seconds lowSpeedTime{30};
    long lowSpeedBytes = 1;
    HttpCredentialPrompt credentialPrompt;
    HttpCancelCheck cancelled;
};

void setHttpSettings(HttpSettings settings);
HttpSettings httpSettings();

} // namespace Parvix::platform::http
