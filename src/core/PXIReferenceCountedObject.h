#pragma once

#include <atomic>
#include <cstdint>

namespace Parvix {

// Intrusive reference count shared by every image stage and stage manager. Stages move between
// the window thread and the job-pool workers, so the count changes atomically; the object is
// destroyed on whichever thread drops the last reference. Never delete one directly.
class PXIReferenceCountedObject {
public:
    PXIReferenceCountedObject() = default;
    PXIReferenceCountedObject(const PXIReferenceCountedObject&) = delete;
    PXIReferenceCountedObject& operator=(const PXIReferenceCountedObject&) = delete;
    virtual ~PXIReferenceCountedObject() = default;

    // Adds one reference and answers the new count.
    virtual int retain();
    // Drops one reference; below 1 the object deletes itself and the answer means nothing.
    virtual int release();

    int referenceCount() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> m_count{1};
};

} // namespace Parvix
