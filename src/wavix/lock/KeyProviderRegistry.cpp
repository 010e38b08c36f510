/*
 * Keeps key providers in a mutex-guarded map keyed by provider type, one per type. The map is
 * reached through a single process-wide instance or through free functions that forward to it.
 * Registering replaces by type, and removal takes out only the exact instance given. Lookups
 * return a copied reference, so no caller uses a provider while holding the mutex.
 */
#include "wavix/lock/KeyProviderRegistry.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

namespace Parvix {

KeyProviderRegistryImp& KeyProviderRegistryImp::instance() {
    // The function-local static is built once, on first call, and the language makes that
    // initialisation thread-safe.
    static KeyProviderRegistryImp table;
    return table;
}

int KeyProviderRegistryImp::registerProvider(const PXSharedRef<KeyProvider>& provider) {
    if (!provider)
        throw PXUtilException(Status::NullArgument);
    const int type = provider->providerType();
    PXSharedRef<KeyProvider> replaced;
    {
        const std::lock_guard lock(m_mutex);
        // operator[] inserts an empty reference for a new type; if that insertion fails, the map
        // is left as it was and throwingNoMemory reports the failure.
        auto& entry = throwingNoMemory([&]() -> auto& { return m_providers[type]; });
        replaced = entry;
        entry = provider;
    }
    // The replaced provider is released here, outside the lock: its destructor may be anyone's.
    return Status::Ok;
}

void KeyProviderRegistryImp::unregisterProvider(const PXSharedRef<KeyProvider>& provider) {
    if (!provider)
        throw PXUtilException(Status::NullArgument);
    PXSharedRef<KeyProvider> removed;
    const std::lock_guard lock(m_mutex);
    const auto found = m_providers.find(provider->providerType());
    // Comparing pointers stops a caller from removing a different provider that has since taken
    // over its type.
    if (found != m_providers.end() && found->second.get() == provider.get()) {
        // removed is declared before the guard, so the provider is released after the mutex, as in
        // registerProvider.
        removed = std::move(found->second);
        m_providers.erase(found);
    }
}

PXSharedRef<KeyProvider> KeyProviderRegistryImp::findProvider(int type) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_providers.find(type);
    // The copy returned keeps the provider alive even if it is unregistered while the caller still
    // uses it.
    return found == m_providers.end() ? PXSharedRef<KeyProvider>() : found->second;
}

int registerProvider(const PXSharedRef<KeyProvider>& provider) {
    return KeyProviderRegistryImp::instance().registerProvider(provider);
}

void unregisterProvider(const PXSharedRef<KeyProvider>& provider) {
    KeyProviderRegistryImp::instance().unregisterProvider(provider);
}

PXSharedRef<KeyProvider> findProvider(int type) {
    return KeyProviderRegistryImp::instance().findProvider(type);
}

} // namespace Parvix
