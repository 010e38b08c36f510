/*
 * Works out when a headless run's waits must end: its start plus the test override from the
 * environment when that parses, else plus kRunWaitLimit.
 */
#include "host/SettleLimit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace Parvix::host {

namespace {

std::optional<std::chrono::seconds> testSettleLimit() {
    const char* text = std::getenv("TELLURA_SETTLE_SECONDS");
    if (!text)
        return std::nullopt;
    const char* end = text + std::strlen(text);
    unsigned seconds = 0;
    const auto [at, error] = std::from_chars(text, end, seconds);
    // Trailing text ("10s"), a sign, a value past unsigned's range, or 0 each fall back to the
    // default; "30" gives 30 seconds.
    if (error != std::errc() || at != end || seconds == 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

std::chrono::steady_clock::time_point runDeadline(std::chrono::steady_clock::time_point start) {
    return start + testSettleLimit().value_or(kRunWaitLimit);
}

} // namespace Parvix::host
