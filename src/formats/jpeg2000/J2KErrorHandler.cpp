/*
 * Gathers the kit's message text per thread and, in the fail mode, turns each completed message
 * into a thrown status. putText appends to the calling thread's entry, flush marks it complete,
 * and text reads it back, each under the mutex.
 */
#include "formats/jpeg2000/J2KErrorHandler.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/util/PXStatusDetail.h"

namespace Parvix {

void J2KErrorHandler::putText(const char* text) {
    if (text == nullptr)
        return;
    throwingNoMemory([&] {
        const std::lock_guard lock(m_mutex);
        Pending& pending = m_pending[std::this_thread::get_id()];
        // A completed message is replaced by the first text of the next one, so text() shows the
        // last message until a new one starts.
        if (pending.complete) {
            pending.text.clear();
            pending.complete = false;
        }
        pending.text += text;
    });
}

void J2KErrorHandler::flush(bool endOfMessage) {
    if (!endOfMessage)
        return;
    std::string message;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_pending.find(std::this_thread::get_id());
        if (found == m_pending.end())
            return;
        found->second.complete = true;
        if (m_mode == Fail)
            message = found->second.text;
    }
    // The text is copied under the lock and thrown after the lock is released, so the exception
    // never leaves with the mutex held.
    if (m_mode != Fail)
        return;
    pushStatusDetail(Status::JP2KitError);
    (void)addStatusDetailText(message.c_str());
    throw PXUtilException(Status::JP2KitError);
}

std::string J2KErrorHandler::text() const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(std::this_thread::get_id());
    return found != m_pending.end() ? found->second.text : std::string();
}

} // namespace Parvix
