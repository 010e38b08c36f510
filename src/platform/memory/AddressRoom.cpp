/*
 * Tests for address space by mapping an anonymous private range of the size asked and unmapping it
 * at once.
 */
#include "platform/memory/AddressRoom.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace Parvix::platform {

bool addressRoomFor(double bytes) {
    // Zero, negative and NaN sizes need no room.
    if (!(bytes > 0))
        return true;
    // Sizes too large for the conversion to size_t are refused first.
    if (bytes >= double(PTRDIFF_MAX))
        return false;
    void* room =
        ::mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
               -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, std::size_t(bytes));
    return true;
}

} // namespace Parvix::platform
