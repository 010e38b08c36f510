/*
 * Reads the tests' settle limit from the environment, in whole seconds.
 */
#include "plugin/face/SettleLimit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace Parvix {

std::chrono::milliseconds settleLimit(std::chrono::milliseconds fallback) {
    const char* text = std::getenv("TELLURA_SETTLE_SECONDS");
    if (!text)
        return fallback;
    const char* end = text + std::strlen(text);
    unsigned seconds = 0;
    const auto [at, error] = std::from_chars(text, end, seconds);
    // "30" gives 30000 ms; "", "0", "-1", "5s" or a value past unsigned's range give the fallback.
    if (error != std::errc() || at != end || seconds == 0)
        return fallback;
    return std::chrono::seconds(seconds);
}

} // namespace Parvix
