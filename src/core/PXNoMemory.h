#pragma once

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Exhausted memory reaches callers in the form their contract names: operations that answer a
// status answer Status::NoMemory (or another code the caller chooses), code that cannot return one
// (constructors, copies, allocations deep inside a read) throws the engine's exception with that
// code. A length the standard library refuses (std::length_error) is the same failure: more than
// can be had.
namespace Parvix {

// Runs step, which answers a status, and answers it; a PXUtilException out of it answers its code,
// exhausted memory answers noMemory. Any other exception goes on to the caller's caller: a job
// catches it at its own boundary rather than the process ending here.
template <class Step>
[[nodiscard]] int statusOf(Step&& step, int noMemory = Status::NoMemory) {
    try {
        return std::forward<Step>(step)();
    } catch (const PXUtilException& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return noMemory;
    } catch (const std::length_error&) {
        return noMemory;
    }
}

// Runs step, which answers nothing, and answers 0; failures as statusOf.
template <class Step>
[[nodiscard]] int statusOfVoid(Step&& step, int noMemory = Status::NoMemory) {
    return statusOf(
        [&] {
            std::forward<Step>(step)();
            return Status::Ok;
        },
        noMemory);
}

// Runs step and answers its result; exhausted memory throws PXUtilException(noMemory).
template <class Step>
decltype(auto) throwingNoMemory(Step&& step, int noMemory = Status::NoMemory) {
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        throw PXUtilException(noMemory);
    } catch (const std::length_error&) {
        throw PXUtilException(noMemory);
    }
}

} // namespace Parvix
