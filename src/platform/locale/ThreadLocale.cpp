/*
 * Switches one locale category of the calling thread with newlocale and uselocale, leaving the
 * process locale as it is. set builds the new locale on a copy of the thread's current one and
 * remembers the locale it replaced; restore, also run by the destructor and at the start of each
 * set, reinstates that one and frees the switched locale.
 */
#include "platform/locale/ThreadLocale.h"

#include <cerrno>

namespace Parvix::platform {

namespace {

// 0 marks a category that set refuses.
int categoryMask(int category) {
    switch (category) {
    case LC_CTYPE:
        return LC_CTYPE_MASK;
    case LC_NUMERIC:
        return LC_NUMERIC_MASK;
    case LC_TIME:
        return LC_TIME_MASK;
    case LC_COLLATE:
        return LC_COLLATE_MASK;
    case LC_MONETARY:
        return LC_MONETARY_MASK;
    case LC_MESSAGES:
        return LC_MESSAGES_MASK;
    case LC_ALL:
        return LC_ALL_MASK;
    default:
        return 0;
    }
}

} // namespace

int ThreadLocaleSwitch::set(int category, const char* name) {
    // A second set first undoes the first, so switches never stack.
    restore();
    const int mask = categoryMask(category);
    if (mask == 0 || name == nullptr)
        return EINVAL;
    // Start from a copy of what the thread uses now, so only the one category changes.
    locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
    if (base == static_cast<locale_t>(nullptr))
        return errno ? errno : ENOMEM;
    errno = 0;
    locale_t switched = newlocale(mask, name, base);
    if (switched == static_cast<locale_t>(nullptr)) {
        const int error = errno ? errno : ENOENT;
        freelocale(base); // newlocale leaves the base alone when it fails
        return error;
    }
    // On success newlocale has taken base over, so only the switched locale is kept and freed
    // later.
    m_locale = switched;
    m_previous = uselocale(switched);
    return 0;
}

void ThreadLocaleSwitch::restore() {
    if (!m_locale)
        return;
    // The previous locale goes back before the switched one is freed, since a locale in use must
    // not be freed.
    uselocale(m_previous);
    freelocale(m_locale);
    m_locale = nullptr;
    m_previous = nullptr;
}

} // namespace Parvix::platform
