#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace Parvix::platform::com {

// Every interface names its identifier as `iid`; one derived from an interface other than
// IUnknown names that one as `Parent`, so that QueryInterface answers for the parent as well.
// The identifiers are this project's own: nothing outside it has to read our objects.
struct IUnknown {
    static constexpr GUID iid{
        0x78B58FA8, 0x9FEC, 0x4808, {0xB9, 0x7F, 0x3F, 0x44, 0x62, 0x42, 0x37, 0x88}};

    // E_POINTER for a null `out`; E_NOINTERFACE (and *out null) for an interface not offered.
    // On success the object is AddRef'ed for the caller.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    // Both answer the new count, for tests and diagnostics only.
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    // An object ends through Release, never through a delete of an interface pointer.
    ~IUnknown() = default;
};

// The module's counts, for DllCanUnloadNow: objects made from ComObject and server locks. They
// count what the binary that links this layer made, so the host and the library keep their own.
std::uint32_t moduleObjectCount();
std::uint32_t moduleLockCount();
void lockModule();
void unlockModule();
// S_OK when neither an object nor a lock lives, else S_FALSE.
HRESULT canUnloadModule();

// There are no apartments: initialisation is a per-process count. The first call answers S_OK,
// later ones S_FALSE; E_INVALIDARG for a reserved pointer that is not null.
inline constexpr std::uint32_t COINIT_MULTITHREADED = 0;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 2;
HRESULT CoInitializeEx(void* reserved, std::uint32_t flags);
// Without a matching initialisation it does nothing.
void CoUninitialize();
std::uint32_t coInitializeCount();

// Holds one reference; null is allowed everywhere.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ComPtr(T* object) : m_object(object) { addRef(); }
    ComPtr(const ComPtr& other) : m_object(other.m_object) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U>
    ComPtr(ComPtr<U> other) noexcept : m_object(other.detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() { release(); }

    // Takes over a reference the caller already owns (an out-parameter's result).
    static ComPtr adopt(T* object) {
        ComPtr held;
        held.m_object = object;
        return held;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Hands the reference over to the caller.
    [[nodiscard]] T* detach() { return std::exchange(m_object, nullptr); }
    void reset() {
        release();
        m_object = nullptr;
    }
    // For out-parameters: drops what is held and lets the callee store a new reference.
    T** put() {
        reset();
        return &m_object;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface into `out`; E_POINTER when nothing is held.
    template <class U>
    [[nodiscard]] HRESULT as(ComPtr<U>& out) const {
        if (!m_object) {
            out.reset();
            return E_POINTER;
        }
        return m_object->QueryInterface(U::iid, out.putVoid());
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_object == b.m_object; }

private:
    void addRef() {
        if (m_object) {
            m_object->AddRef();
        }
    }
    void release() {
        if (m_object) {
            m_object->Release();
        }
    }

    T* m_object = nullptr;
};

namespace detail {

template <class I>
constexpr bool offers(const GUID& iid) {
    if (iid == I::iid) {
        return true;
    }
    if constexpr (requires { typename I::Parent; }) {
        return offers<typename I::Parent>(iid);
    }
    return false;
}

template <class First, class... Rest>
struct FirstOf {
    using type = First;
};

void objectCreated();
void objectDestroyed();

} // namespace detail

// The reference count and QueryInterface of an object that implements the given interfaces.
// It counts as a module object from construction to destruction and deletes itself when its
// count falls to 0: it owns itself, so make it with makeObject and hold it through ComPtr.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (iid == IUnknown::iid) {
            *out = static_cast<IUnknown*>(
                static_cast<typename detail::FirstOf<Interfaces...>::type*>(this));
        } else {
            // The first listed interface that offers it answers.
            (void)((detail::offers<Interfaces>(iid) &&
                    (*out = static_cast<Interfaces*>(this), true)) ||
                   ...);
        }
        if (!*out) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    ComObject() { detail::objectCreated(); }
    virtual ~ComObject() { detail::objectDestroyed(); }

private:
    std::atomic<std::uint32_t> m_refs{0};
};

// A new object holding its first reference; std::bad_alloc when memory runs out.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Parvix::platform::com
