/*
 * Stores a reader's options and identification, and takes a password into the reader's own
 * provider scope. The constructor gives each reader a fresh scope. setPassword asks the
 * acceptsPassword hook before registering, and it calls passwordTaken only after a successful
 * registration.
 */
#include "wavix/lock/WavixImageReaderInterface.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

namespace Parvix {

WavixImageReaderInterface::WavixImageReaderInterface()
    : m_scope(throwingNoMemory([] { return std::make_shared<KeyProviderRegistryImp>(); })) {}

int WavixImageReaderInterface::setReaderInfo(int memoryOption, int streamOption,
                                             const Identification& identification) {
    m_memoryOption = memoryOption;
    m_streamOption = streamOption;
    m_identification = identification;
    return Status::Ok;
}

bool WavixImageReaderInterface::acceptsPassword(KeyProvider&) {
    return true;
}

int WavixImageReaderInterface::setPassword(std::string_view text) {
    return statusOf([&] {
        auto delegate = std::make_shared<WavixSimplePasswordDelegate>(text);
        const PXSharedRef<KeyProvider> provider = delegate->makeProvider();
        // A refused password returns before the scope or delegate changes.
        if (!acceptsPassword(*provider))
            return Status::LockWrongPassword;
        // The scope, not the process table: one reader's password neither replaces another
        // reader's nor opens its images.
        const int status = m_scope->registerProvider(provider);
        // The delegate is kept even when registration fails; passwordTaken runs only on success.
        m_delegate = std::move(delegate);
        if (status == Status::Ok)
            passwordTaken();
        return status;
    });
}

} // namespace Parvix
