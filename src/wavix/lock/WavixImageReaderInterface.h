#pragma once

#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/lock/WavixPasswordDelegate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace Parvix {

// What every Wavix reader answers beside its stage: the options and identification it was opened
// with, its levels and lock, and the password part: the reader's own provider scope, which its
// images' locks ask before the process table, and the delegate of the password given to it.
class WavixImageReaderInterface {
public:
    // "wavx" and the file's four version bytes.
    using Identification = std::array<std::uint8_t, 8>;

    WavixImageReaderInterface();
    WavixImageReaderInterface(const WavixImageReaderInterface&) = delete;
    WavixImageReaderInterface& operator=(const WavixImageReaderInterface&) = delete;
    virtual ~WavixImageReaderInterface() = default;

    // The levels the image offers to a viewer.
    virtual int resolutionLevels() const = 0;
    virtual bool isLocked() const = 0;

    int setReaderInfo(int memoryOption, int streamOption, const Identification& identification);
    int memoryOption() const { return m_memoryOption; }
    int streamOption() const { return m_streamOption; }
    const Identification& identification() const { return m_identification; }

    // 4006 when the reader's check refuses the password (nothing is kept), else 0 and the
    // password's provider serves this reader's locks from now on.
    [[nodiscard]] int setPassword(std::string_view text);

    // The scope a reader binds to its images' locks.
    const std::shared_ptr<KeyProviderRegistryImp>& keyScope() const { return m_scope; }
    // Makes `scope` (not null) this reader's: the reader of an image inside another reader is
    // opened by the password given to that reader. Only before this reader binds its locks, that
    // is before it is opened.
    void shareKeyScope(std::shared_ptr<KeyProviderRegistryImp> scope) {
        m_scope = std::move(scope);
    }
    WavixPasswordDelegate* passwordDelegate() const { return m_delegate.get(); }

protected:
    // Whether a password provider could open this reader's images; refusing must change no
    // state. Readers without a way to tell accept.
    virtual bool acceptsPassword(KeyProvider& provider);
    // After a password was taken: what waited for the image's samples may read them now.
    virtual void passwordTaken() {}

private:
    std::shared_ptr<KeyProviderRegistryImp> m_scope;
    std::shared_ptr<WavixPasswordDelegate> m_delegate;
    int m_memoryOption = 0;
    int m_streamOption = 0;
    Identification m_identification{};
};

} // namespace Parvix
