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
    if (opensImage(cipher, view))
        return Status::Ok;
    try {
        (void)provider.reportFailure();
    } catch (const SecurityException&) {
        // The base provider answers a failure by throwing; the answer is 4006 either way.
    }
    return Status::LockWrongPassword;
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
        return keyCipher(cipher, view, *provider);
    } catch (...) {
        return Status::LockWrongPassword;
    }
}

} // namespace Parvix
