#pragma once

#include "wavix/lock/KeyProvider.h"

#include <map>
#include <mutex>

namespace Parvix {

// A table of key providers by type, at most one per type. The process has one
// (KeyProviderRegistryImp::instance); each Wavix reader keeps one more as its own scope, so that
// one reader's password neither replaces another's nor opens its images.
class KeyProviderRegistryImp {
public:
    static KeyProviderRegistryImp& instance();

    // PXUtilException 3001 for no provider. Replaces a provider of the same type.
    int registerProvider(const PXSharedRef<KeyProvider>& provider);
    // Removes the entry only when it holds this very provider.
    void unregisterProvider(const PXSharedRef<KeyProvider>& provider);
    // A new reference, or an empty one.
    PXSharedRef<KeyProvider> findProvider(int type) const;

private:
    // Guards the map only: a lookup copies the reference out and the caller uses the provider
    // after the lock is released, so this mutex is a leaf of every lock order.
    mutable std::mutex m_mutex;
    std::map<int, PXSharedRef<KeyProvider>> m_providers;
};

int registerProvider(const PXSharedRef<KeyProvider>& provider);
void unregisterProvider(const PXSharedRef<KeyProvider>& provider);
PXSharedRef<KeyProvider> findProvider(int type);

} // namespace Parvix
