#include "platform/http/HttpSettings.h"

#include <mutex>
#include <utility>

namespace Parvix::platform::http {
namespace {

// Guards theSettings only; nothing else is taken while it is held, and the callbacks are
// called on copies, after it is released.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

HttpSettings& theSettings() {
    static HttpSettings settings;
    return settings;
}

} // namespace

void setHttpSettings(HttpSettings settings) {
    const std::lock_guard lock(settingsMutex());
    theSettings() = std::move(settings);
}

HttpSettings httpSettings() {
    const std::lock_guard lock(settingsMutex());
    return theSettings();
}

} // namespace Parvix::platform::http
