/*
 * Tests the per-type key provider registry and the providers built by a password delegate. A
 * registry holds one provider per type: a new registration replaces the old one, and unregistering
 * removes a provider only while it is the current one. Null arguments throw PXUtilException. A
 * password provider's key text is the uppercase hexadecimal digest of the password and its key
 * buffer is the SHA-1 digest. A delegate's refusal status comes back as an exception from
 * keyString, and failure reports are passed on to the delegate.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/fixtures/KeyProviders.h"
#include "testenc/LockEncoder.h"
#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/lock/WavixPasswordDelegate.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::CountingKeyProvider;
using testenc::Bytes;

PXSharedRef<KeyProvider> passwordProvider(std::string_view password) {
    // The delegate is a temporary here, so only the returned provider can keep it alive.
    return std::make_shared<WavixSimplePasswordDelegate>(password)->makeProvider();
}

std::string keyText(KeyProvider& provider) {
    // The text view is copied into a string before the secure buffer behind it goes away.
    return std::string(provider.keyString({}).text());
}

Bytes keyBuffer(KeyProvider& provider) {
    // keyBuffer is called with a default-constructed request, the same request keyText passes.
    const auto buffer = provider.keyBuffer({});
    return Bytes(buffer.bytes().begin(), buffer.bytes().end());
}

TEST(KeyProviderRegistry, OneProviderPerTypeAndOnlyTheHolderIsRemoved) {
    KeyProviderRegistryImp table;
    const PXSharedRef<KeyProvider> first(new CountingKeyProvider(1, {1}));
    const PXSharedRef<KeyProvider> second(new CountingKeyProvider(1, {2}));
    const PXSharedRef<KeyProvider> other(new CountingKeyProvider(5, {3}));
    EXPECT_FALSE(table.findProvider(1));

    EXPECT_EQ(table.registerProvider(first), 0);
    EXPECT_EQ(table.registerProvider(other), 0);
    // A second type-1 registration replaces the first. The type-5 provider is unaffected.
    EXPECT_EQ(table.registerProvider(second), 0);
    EXPECT_EQ(table.findProvider(1).get(), second.get());
    // Only the local reference remains, so the table dropped its reference when the provider was
    // replaced.
    EXPECT_EQ(first.useCount(), 1) << "the replaced provider is released";

    // first no longer holds type 1, so unregistering it changes nothing.
    table.unregisterProvider(first);
    EXPECT_EQ(table.findProvider(1).get(), second.get());
    table.unregisterProvider(second);
    EXPECT_FALSE(table.findProvider(1));
    EXPECT_EQ(table.findProvider(5).get(), other.get());

    // The unary plus turns each capture-less lambda into a function pointer, so the two share one
    // type in the initializer list.
    for (const auto& call : {+[](KeyProviderRegistryImp& t) { (void)t.registerProvider({}); },
                             +[](KeyProviderRegistryImp& t) { t.unregisterProvider({}); }}) {
        try {
            call(table);
            // Reached only if the call returned instead of throwing.
            ADD_FAILURE();
        } catch (const PXUtilException& e) {
            EXPECT_EQ(e.status(), Status::NullArgument);
        }
    }
}

TEST(KeyProviderPwd, KeyTextAndBufferAreLibcryptoDigests) {
    for (const std::string& password :
         std::vector<std::string>{"a", "correct horse", std::string(999, 'p')}) {
        const auto provider = passwordProvider(password);
        const std::string text = keyText(*provider);
        EXPECT_EQ(text, testenc::passwordKeyText(password)) << password.size();
        // 40 hexadecimal characters encode the 20 bytes of a SHA-1 digest.
        EXPECT_EQ(text.size(), 40u);
        // Only uppercase digits appear, so the text matches no lowercase form.
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(keyBuffer(*provider), testenc::sha1Of(password)) << password.size();
        EXPECT_EQ(provider->providerType(), KeyProviderPassword);
    }
    const auto empty = passwordProvider("");
    // An empty password yields empty text and an empty buffer instead of the digest of nothing.
    EXPECT_EQ(keyText(*empty), "");
    EXPECT_EQ(empty->keyBuffer({}).size(), 0u);
}

TEST(KeyProviderPwd, BaseBufferIsTheKeyTextAndBaseFailureThrows) {
    CountingKeyProvider plain(5, {'k', 'e', 'y'});
    EXPECT_EQ(keyBuffer(plain), (Bytes{'k', 'e', 'y'}));

    // Overrides only keyString and providerType, so keyBuffer and reportFailure come from
    // KeyProvider itself.
    struct Base : KeyProvider {
        SecureBytes keyString(const KeyRequest&) override { return {}; }
        int providerType() const override { return 9; }
    } base;
    try {
        (void)base.reportFailure();
        ADD_FAILURE();
    } catch (const SecurityException& e) {
        EXPECT_EQ(e.status(), Status::LockKeyRefused);
    }
}

TEST(WavixPasswordDelegate, ProviderForwardsRefusalsAndFailures) {
    struct Refusing : WavixPasswordDelegate {
        int reportFailure() override { return ++failures; }
        // The nonzero status stops keyString, which throws PXUtilException carrying exactly this
        // value.
        int requestPassword() override { return 4005; }
        int failures = 0;
    };
    auto delegate = std::make_shared<Refusing>();
    const auto provider = delegate->makeProvider();
    try {
        (void)keyText(*provider);
        ADD_FAILURE();
    } catch (const PXUtilException& e) {
        EXPECT_EQ(e.status(), 4005);
    }
    // The provider forwards to the delegate's override and returns its count.
    EXPECT_EQ(provider->reportFailure(), 1);
    EXPECT_EQ(delegate->failures, 1);

    // The provider keeps its delegate alive once the reader lets go of it.
    const auto held = passwordProvider("kept");
    EXPECT_EQ(keyBuffer(*held), testenc::sha1Of("kept"));
}

} // namespace
} // namespace Parvix
