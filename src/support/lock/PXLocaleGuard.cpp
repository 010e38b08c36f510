/*
 * Records the category, then maps the switch's result: ENOMEM to NoMemory, any other failure to
 * LocaleSwitchFailed.
 */
#include "support/lock/PXLocaleGuard.h"

#include "core/PXStatus.h"

#include <cerrno>

namespace Parvix {

int PXLocaleGuard::set(int category, const char* locale) {
    m_category = category;
    const int rc = m_switch.set(category, locale);
    if (rc == 0)
        return Status::Ok;
    return rc == ENOMEM ? Status::NoMemory : Status::LocaleSwitchFailed;
}

} // namespace Parvix
