#pragma once

#include <locale.h>

namespace Parvix::platform {

// Switches one locale category of the calling thread only (newlocale/uselocale). The process
// locale (setlocale) is never touched: GTK sets it to the user's, and other threads print and
// parse numbers at the same time.
class ThreadLocaleSwitch {
public:
    ThreadLocaleSwitch() = default;
    ThreadLocaleSwitch(const ThreadLocaleSwitch&) = delete;
    ThreadLocaleSwitch& operator=(const ThreadLocaleSwitch&) = delete;
    ~ThreadLocaleSwitch() { restore(); }

    // Switches `category` (LC_NUMERIC, ...) of this thread to `name`. Answers 0, EINVAL for an
    // unknown category or a null name, or the error of newlocale (ENOENT for an unknown name);
    // on failure nothing is switched.
    int set(int category, const char* name);
    // Puts the thread's previous locale back; does nothing when nothing was switched.
    void restore();
    bool active() const { return m_locale != nullptr; }

private:
    locale_t m_previous = nullptr;
    locale_t m_locale = nullptr;
};

} // namespace Parvix::platform
