#pragma once

#include "core/PXIReferenceCountedObject.h"

#include <utility>

namespace Parvix {

// Owns one reference to a reference-counted object while pipelines are built: a stage that is
// being set up and fails is released on every path out of the building code.
template <class T = PXIReferenceCountedObject>
class StageRef {
public:
    StageRef() = default;
    // Adopts a reference the caller already holds (a freshly created object's first one).
    static StageRef adopt(T* object) {
        StageRef ref;
        ref.m_object = object;
        return ref;
    }
    explicit StageRef(T* object) { assign(object); }
    StageRef(const StageRef& other) { assign(other.m_object); }
    StageRef(StageRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    StageRef& operator=(const StageRef& other) { return assign(other.m_object); }
    StageRef& operator=(StageRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~StageRef() { reset(); }

    // Retains the new object before releasing the old, so assigning the object already held
    // cannot destroy it.
    StageRef& assign(T* object) {
        if (object)
            object->retain();
        T* old = std::exchange(m_object, object);
        if (old)
            old->release();
        return *this;
    }

    void reset() {
        if (T* old = std::exchange(m_object, nullptr))
            old->release();
    }

    // Gives up the held reference to the caller.
    T* detach() { return std::exchange(m_object, nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace Parvix
