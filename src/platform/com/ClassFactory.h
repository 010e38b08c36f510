#pragma once

#include "platform/com/Unknown.h"

namespace Parvix::platform::com {

struct IClassFactory : IUnknown {
    static constexpr GUID iid{
        0x05C029DC, 0x5FC4, 0x4457, {0x80, 0xBB, 0x39, 0x77, 0x11, 0x0A, 0x81, 0xEC}};

    // CLASS_E_NOAGGREGATION for an outer object (nothing here aggregates); else the new
    // object's answer to QueryInterface(iid), E_OUTOFMEMORY when it cannot be made.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
    // Locks and unlocks the module, so a host can keep it loaded between creations.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The class factory of T, which must be default-constructible and a ComObject.
template <class T>
class ClassFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        try {
            return makeObject<T>()->QueryInterface(iid, out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(bool lock) override {
        if (lock) {
            lockModule();
        } else {
            unlockModule();
        }
        return S_OK;
    }
};

} // namespace Parvix::platform::com
