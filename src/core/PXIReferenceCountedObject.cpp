#include "core/PXIReferenceCountedObject.h"

namespace Parvix {

int PXIReferenceCountedObject::retain() {
    return m_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

int PXIReferenceCountedObject::release() {
    // acq_rel: the thread that deletes must see every write made through the other references.
    const int count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count < 1)
        delete this;
    return count;
}

} // namespace Parvix
