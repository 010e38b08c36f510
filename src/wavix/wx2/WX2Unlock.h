#pragma once

namespace Parvix {

class Encryption;
class KeyProvider;
class KeyProviderRegistryImp;
class PXIMetadataDatabase;

// Keys `cipher` with the image key of a locked image whose lock tags `metadata` holds. The key
// text comes from the provider the lock names: first from `scope` (a reader's own, may be null),
// then from the process table. 0 when the cipher already opens the image or now does; 4011 for
// no provider, 4005 for an empty key text, 4009 for one too long, 4006 for a key that does not
// open the image (the provider is told) or any failure while unlocking; a metadata status when
// the lock tags cannot be read.
[[nodiscard]] int unlockWavixImage(Encryption& cipher, const PXIMetadataDatabase& metadata,
                                   const KeyProviderRegistryImp* scope = nullptr);

// Whether the provider's key text would unlock that image: false where unlocking with it would
// answer 4005, 4006 or 4009. Checked on a cipher of its own, and the provider is told nothing,
// so a refusal changes no state. True for a provider of another type than the lock names, and
// when the lock tags cannot be read (unlocking reports those).
bool keyOpensWavixImage(const PXIMetadataDatabase& metadata, KeyProvider& provider);

} // namespace Parvix
