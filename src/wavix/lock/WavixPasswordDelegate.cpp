/*
 * Holds a password under a mutex and hands out providers that share ownership of the delegate.
 * When the delegate refuses, a provider's password call throws its status; otherwise it returns a
 * copy of the held password.
 */
#include "wavix/lock/WavixPasswordDelegate.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

namespace Parvix {

SecureBytes WavixPasswordDelegate::passwordCopy() const {
    const std::lock_guard lock(m_mutex);
    return throwingNoMemory([&] { return SecureBytes(m_password); });
}

void WavixPasswordDelegate::setPasswordText(std::string_view text) {
    // The copy is made before the mutex is taken, so a failed allocation leaves the held password
    // unchanged.
    SecureBytes copy = throwingNoMemory([&] { return SecureBytes(text); });
    const std::lock_guard lock(m_mutex);
    m_password = std::move(copy);
}

PXSharedRef<KeyProvider> WavixPasswordDelegate::makeProvider() {
    return throwingNoMemory(
        [&] { return PXSharedRef<KeyProvider>(new EncryptImp(shared_from_this())); });
}

int WavixPasswordDelegate::EncryptImp::reportFailure() {
    return m_delegate->reportFailure();
}

SecureBytes WavixPasswordDelegate::EncryptImp::password() {
    // Any nonzero status from requestPassword becomes an exception, so no empty password is
    // returned.
    if (const int status = m_delegate->requestPassword())
        throw PXUtilException(status);
    return m_delegate->passwordCopy();
}

} // namespace Parvix
