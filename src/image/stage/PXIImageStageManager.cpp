#include "image/stage/PXIImageStageManager.h"

#include "core/PXStatus.h"

#include <utility>

namespace Parvix {

namespace {

// The manager whose base createStage runs on this thread. It stops the base pair stageAt and
// createStage from calling each other for ever when a subclass overrides neither. Kept per
// thread, not per manager: a shared manager is asked for stages from several threads, and one
// thread's call must not make another's answer null.
thread_local const PXIImageStageManager* t_inBaseCreateStage = nullptr;

} // namespace

int PXIImageStageManager::stage(std::uint32_t index, PXIImageStage*& stage) {
    PXIImageStage* local = nullptr;
    const int status = createStage(index, local);
    stage = local;
    return status;
}

PXIImageStage* PXIImageStageManager::stageAt(std::uint32_t index) {
    if (t_inBaseCreateStage == this)
        return nullptr;
    PXIImageStage* local = nullptr;
    (void)createStage(index, local);
    return local;
}

int PXIImageStageManager::createStage(std::uint32_t index, PXIImageStage*& stage) {
    // Restored on the way out, so a manager that asks another manager for a stage inside its
    // stageAt gets its own guard back.
    const PXIImageStageManager* outer = std::exchange(t_inBaseCreateStage, this);
    stage = stageAt(index);
    t_inBaseCreateStage = outer;
    return stage ? Status::Ok : Status::Failure;
}

int PXIImageStageManager::createContentsStage(PXIImageStage*& stage) {
    stage = nullptr;
    return Status::Ok;
}

} // namespace Parvix
