#include "wavix/wx2/WX2Unlock.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataView.h"
#include "wavix/lock/Encryption.h"
#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/reader/WavixMetadataTags.h"

#include <span>

namespace Parvix {

namespace {

// A missing or unreadable signature verifies nothing.
bool opensImage(const Encryption& cipher, const PXIMetadataView& view) {
    const std::uint8_t* data = nullptr;
    int length = 0;
    if (view.uint8VectorByTag(MetadataTag::ImageSignature, data, length) != Status::Ok ||
        length <= 0)
        return false;
    return cipher.verifyImageKey({data, static_cast<std::size_t>(length)});
}

// Keys the cipher with the provider's key text: 0 when the image key it unwraps opens the image,
// 4006 when it does not, 4005 and 4009 for key text no cipher takes, a metadata status when the
// stored key cannot be read.
int keyCipher(Encryption& cipher, const PXIMetadataView& view, KeyProvider& provider) {
    const SecureBytes keyText = provider.keyString(KeyRequest{});
    switch (Encryption::keyLengthStatus(keyText.size())) {
    case Encryption::KeyEmpty:
        return Status::LockNoKey;
    case Encryption::KeyTooLong:
        return Status::LockKeyLength;
    default:
        break;
    }
    cipher.setKey(keyText.data(), keyText.size());
    const std::uint8_t* blob = nullptr;
    int length = 0;
    if (const int status = view.uint8VectorByTag(MetadataTag::ImageKey, blob, length))
        return status;
    cipher.unwrapImageKey({blob, static_cast<std::size_t>(length)});
    return opensImage(cipher, view) ? Status::Ok : Status::LockWrongPassword;
}

void tellFailure(KeyProvider& provider) {
    try {
        (void)provider.reportFailure();
    } catch (const SecurityException&) {
        // The base provider answers a failure by throwing; the answer is 4006 either way.
    }
}

} // namespace

int unlockWavixImage(Encryption& cipher, const PXIMetadataDatabase& metadata,
                     const KeyProviderRegistryImp* scope) {
    const PXIMetadataView view(metadata);
    if (opensImage(cipher, view))
        return Status::Ok;
    std::uint8_t type = 0;
    if (const int status = view.uint8ByTag(MetadataTag::FileIsLocked, type))
        return status;
    PXSharedRef<KeyProvider> provider;
    if (scope)
        provider = scope->findProvider(type);
    if (!provider)
        provider = findProvider(type);
    if (!provider)
        return Status::LockNoProvider;
    try {
        const int status = keyCipher(cipher, view, *provider);
        if (status == Status::LockWrongPassword)
            tellFailure(*provider);
        return status;
    } catch (...) {
        return Status::LockWrongPassword;
    }
}

bool keyOpensWavixImage(const PXIMetadataDatabase& metadata, KeyProvider& provider) {
    const PXIMetadataView view(metadata);
    std::uint8_t type = 0;
    if (view.uint8ByTag(MetadataTag::FileIsLocked, type) != Status::Ok ||
        type != provider.providerType())
        return true;
    try {
        Encryption cipher;
        const int status = keyCipher(cipher, view, provider);
        return status != Status::LockWrongPassword && status != Status::LockNoKey &&
               status != Status::LockKeyLength;
    } catch (...) {
        // What unlocking would answer with 4006.
        return false;
    }
}

} // namespace Parvix
