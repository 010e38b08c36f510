#include "host/LoadFailures.h"

namespace Parvix::host {

void LoadFailures::loadFailed(int status) {
    if (status == 0)
        return;
    m_count.fetch_add(1);
    int none = 0;
    if (m_status.compare_exchange_strong(none, status) && m_first)
        m_first(status);
}

} // namespace Parvix::host
