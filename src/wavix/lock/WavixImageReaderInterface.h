#pragma once

#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/lock/WavixPasswordDelegate.h"

#include <memory>
#include <string_view>

namespace Parvix {

// The password part of every Wavix reader: the reader's own provider scope, which its images'
// locks ask before the process table, and the delegate of the password given to it.
class WavixImageReaderInterface {
public:
    WavixImageReaderInterface();
    WavixImageReaderInterface(const WavixImageReaderInterface&) = delete;
    WavixImageReaderInterface& operator=(const WavixImageReaderInterface&) = delete;
    virtual ~WavixImageReaderInterface() = default;

    // 4006 when the reader's check refuses the password (nothing is kept), else 0 and the
    // password's provider serves this reader's locks from now on.
    [[nodiscard]] int setPassword(std::string_view text);

    // The scope a reader binds to its images' locks.
    const std::shared_ptr<KeyProviderRegistryImp>& keyScope() const { return m_scope; }
    WavixPasswordDelegate* passwordDelegate() const { return m_delegate.get(); }

protected:
    // Whether a password provider could open this reader's images; refusing must change no
    // state. Readers without a way to tell accept.
    virtual bool acceptsPassword(KeyProvider& provider);

private:
    std::shared_ptr<KeyProviderRegistryImp> m_scope;
    std::shared_ptr<WavixPasswordDelegate> m_delegate;
};

} // namespace Parvix
