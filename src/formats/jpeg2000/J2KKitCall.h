#pragma once

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/jp2kit/DecodeMemory.h"
#include "platform/jp2kit/KitMessages.h"

#include <exception>
#include <utility>

namespace Parvix {

// Runs a step that calls the kit and answers its status: the engine's exception (which an
// installed error handler throws) answers its own code, a decode that needs more memory than the
// decodes may take JP2DecodeOverBudget (JP2ClaimUnbacked where the codestream's data could not
// hold what its headers claim), a decode stopped while it waited for memory the status it was
// stopped with, a kit error no handler turned into one JP2KitError,
// exhausted memory NoMemory, and anything else JP2KitException.
template <class Step>
[[nodiscard]] int kitStatusOf(Step&& step) {
    try {
        return statusOf(std::forward<Step>(step));
    } catch (const jp2kit::DecodeOverBudget&) {
        return Status::JP2DecodeOverBudget;
    } catch (const jp2kit::DecodeClaimUnbacked&) {
        return Status::JP2ClaimUnbacked;
    } catch (const jp2kit::DecodeStopped& e) {
        return e.status();
    } catch (const jp2kit::KitError&) {
        return Status::JP2KitError;
    } catch (...) {
        return Status::JP2KitException;
    }
}

} // namespace Parvix
