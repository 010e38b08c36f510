/*
 * Both listener calls go to failed, which counts each nonzero status and records only the first,
 * with its kind.
 */
#include "host/LoadFailures.h"

#include "core/PXStatus.h"

namespace Parvix::host {

void LoadFailures::loadFailed(int status) {
    failed(status, false);
}

void LoadFailures::downloadFailed(int status) {
    failed(status, true);
}

void LoadFailures::failed(int status, bool download) {
    if (status == 0)
        return;
    m_count.fetch_add(1);
    int none = 0;
    // Only the call whose exchange finds 0 records the status and calls m_first, so racing
    // failures give one first.
    if (m_status.compare_exchange_strong(none, status)) {
        m_download.store(download);
        if (m_first)
            m_first(status, download);
    }
}

} // namespace Parvix::host
