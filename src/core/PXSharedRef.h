#pragma once

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <atomic>
#include <new>
#include <utility>

namespace Parvix {

// A shared owner of a plain (not intrusively counted) object, for key providers and key
// buffers that several readers hold at once. The count lives beside the object and changes
// atomically; the last reference deletes both.
template <class T>
class PXSharedRef {
public:
    PXSharedRef() = default;
    // Takes ownership of `object`; throws PXUtilException(Status::NoMemory) when the count cannot
    // be had, after deleting the object so it does not leak.
    explicit PXSharedRef(T* object) { reset(object); }
    PXSharedRef(const PXSharedRef& other) noexcept
        : m_object(other.m_object), m_count(other.m_count) {
        if (m_count)
            m_count->fetch_add(1, std::memory_order_relaxed);
    }
    PXSharedRef(PXSharedRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)),
          m_count(std::exchange(other.m_count, nullptr)) {}
    PXSharedRef& operator=(PXSharedRef other) noexcept {
        swap(other);
        return *this;
    }
    ~PXSharedRef() { release(); }

    // Releases the old object and owns the new one with a count of 1.
    void reset(T* object = nullptr) {
        std::atomic<int>* count = nullptr;
        if (object) {
            count = new (std::nothrow) std::atomic<int>(1);
            if (!count) {
                delete object;
                throw PXUtilException(Status::NoMemory);
            }
        }
        release();
        m_object = object;
        m_count = count;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    int useCount() const { return m_count ? m_count->load(std::memory_order_acquire) : 0; }

    void swap(PXSharedRef& other) noexcept {
        std::swap(m_object, other.m_object);
        std::swap(m_count, other.m_count);
    }

private:
    void release() noexcept {
        if (m_count && m_count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_object;
            delete m_count;
        }
        m_object = nullptr;
        m_count = nullptr;
    }

    T* m_object = nullptr;
    std::atomic<int>* m_count = nullptr;
};

} // namespace Parvix
