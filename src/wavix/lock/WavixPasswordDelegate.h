#pragma once

#include "wavix/lock/KeyProvider.h"
#include "wavix/lock/SecureBytes.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace Parvix {

// Holds the password of a reader's locked images and serves it through its key provider. The
// provider shares ownership of its delegate, so a provider still in use by a decode outlives a
// reader that drops the delegate (a new password, or the reader's destruction).
class WavixPasswordDelegate : public std::enable_shared_from_this<WavixPasswordDelegate> {
public:
    WavixPasswordDelegate() = default;
    WavixPasswordDelegate(const WavixPasswordDelegate&) = delete;
    WavixPasswordDelegate& operator=(const WavixPasswordDelegate&) = delete;
    virtual ~WavixPasswordDelegate() = default;

    // Told that the password did not open the image.
    virtual int reportFailure() = 0;
    // Makes the password available; 0 or a status.
    virtual int requestPassword() = 0;

    // A copy of the password held now (any length; the whole text is kept).
    SecureBytes passwordCopy() const;
    // A new provider serving this delegate's password (the delegate must be held by a
    // shared_ptr).
    PXSharedRef<KeyProvider> makeProvider();

    class EncryptImp;

protected:
    void setPasswordText(std::string_view text);

private:
    // Guards the password: requestPassword may fill it while decoding threads read it.
    mutable std::mutex m_mutex;
    SecureBytes m_password;
};

// The password provider of a delegate.
class WavixPasswordDelegate::EncryptImp : public KeyProviderPwd {
public:
    explicit EncryptImp(std::shared_ptr<WavixPasswordDelegate> delegate)
        : m_delegate(std::move(delegate)) {}
    int reportFailure() override;
    // Throws PXUtilException with the delegate's status when it refuses.
    SecureBytes password() override;

private:
    std::shared_ptr<WavixPasswordDelegate> m_delegate;
};

// A delegate given its password up front.
class WavixSimplePasswordDelegate : public WavixPasswordDelegate {
public:
    explicit WavixSimplePasswordDelegate(std::string_view password) { setPasswordText(password); }
    int reportFailure() override { return 1; }
    int requestPassword() override { return 0; }
};

} // namespace Parvix
