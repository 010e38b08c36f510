/*
 * Turns a provider's key text into the byte buffers that key unlocking consumes. The base class
 * copies keyString into a shared buffer that is zeroed on its last release. The password provider
 * builds both its key text and its key buffer with SHA-1. Refusal and lack of memory surface as
 * exceptions, not return codes.
 */
#include "wavix/lock/KeyProvider.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "wavix/lock/LockConstants.h"
#include "wavix/lock/Sha1.h"

#include <algorithm>

namespace Parvix {

void EncryptSupportSizeAwareBuffer::allocate(std::size_t size) {
    // Reached for every buffer a provider hands out, so the PXUtilException 8 named in the header
    // arises here when the SecureBytes cannot be built.
    m_bytes = throwingNoMemory([&] { return PXSharedRef<SecureBytes>(new SecureBytes(size)); });
}

EncryptSupportSizeAwareBuffer KeyProvider::keyBuffer(const KeyRequest& request) {
    const SecureBytes text = keyString(request);
    EncryptSupportSizeAwareBuffer buffer;
    buffer.allocate(text.size());
    // text is a local SecureBytes and is zeroed when this returns, so afterwards only the shared
    // buffer still holds the key.
    std::copy(text.data(), text.data() + text.size(), buffer.data());
    return buffer;
}

std::string KeyProvider::failureMessageId() const {
    return "lock.key-refused";
}

int KeyProvider::reportFailure() {
    // Every call throws, so the int result is never produced.
    throw SecurityException(Status::LockKeyRefused);
}

std::string KeyProviderPwd::failureMessageId() const {
    return "lock.wrong-password";
}

SecureBytes KeyProviderPwd::keyString(const KeyRequest&) {
    const SecureBytes secret = password();
    // An empty password gives empty key text rather than the digest of the suffix alone.
    if (secret.empty())
        return {};
    return throwingNoMemory([&] {
        // The digested bytes are the password followed by the 75-byte suffix; an 8-byte password
        // gives 83 bytes.
        SecureBytes salted(secret.size() + LockPasswordSuffixLength);
        std::copy(secret.data(), secret.data() + secret.size(), salted.data());
        std::copy(LockPasswordSuffix, LockPasswordSuffix + LockPasswordSuffixLength,
                  salted.data() + secret.size());
        Sha1Digest digest;
        computeSha1(salted.data(), salted.size(), digest);
        static constexpr char hex[] = "0123456789ABCDEF";
        SecureBytes text(digest.size() * 2);
        // Each digest byte becomes two upper-case digits, high nibble first: 0x3C gives '3' then
        // 'C', so 20 bytes give 40 characters.
        for (std::size_t i = 0; i < digest.size(); ++i) {
            text.data()[2 * i] = std::uint8_t(hex[digest[i] >> 4]);
            text.data()[2 * i + 1] = std::uint8_t(hex[digest[i] & 0xF]);
        }
        wipeBytes(digest.data(), digest.size());
        return text;
    });
}

EncryptSupportSizeAwareBuffer KeyProviderPwd::keyBuffer(const KeyRequest&) {
    const SecureBytes secret = passwordText();
    EncryptSupportSizeAwareBuffer buffer;
    if (secret.empty())
        return buffer;
    // 20 is the size of a SHA-1 digest, which the copy below fills exactly.
    buffer.allocate(20);
    Sha1Digest digest;
    computeSha1(secret.data(), secret.size(), digest);
    std::copy(digest.begin(), digest.end(), buffer.data());
    wipeBytes(digest.data(), digest.size());
    return buffer;
}

} // namespace Parvix
