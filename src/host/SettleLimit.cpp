#include "host/SettleLimit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace Parvix::host {

std::optional<std::chrono::seconds> testSettleLimit() {
    const char* text = std::getenv("TELLURA_SETTLE_SECONDS");
    if (!text)
        return std::nullopt;
    const char* end = text + std::strlen(text);
    unsigned seconds = 0;
    const auto [at, error] = std::from_chars(text, end, seconds);
    if (error != std::errc() || at != end || seconds == 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace Parvix::host
