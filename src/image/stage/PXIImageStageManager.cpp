#include "image/stage/PXIImageStageManager.h"

#include "core/PXStatus.h"

namespace Parvix {

int PXIImageStageManager::stage(std::uint32_t index, PXIImageStage*& stage) {
    PXIImageStage* local = nullptr;
    const int status = createStage(index, local);
    stage = local;
    return status;
}

PXIImageStage* PXIImageStageManager::stageAt(std::uint32_t index) {
    if (m_inBaseCall)
        return nullptr;
    PXIImageStage* local = nullptr;
    (void)createStage(index, local);
    return local;
}

int PXIImageStageManager::createStage(std::uint32_t index, PXIImageStage*& stage) {
    m_inBaseCall = true;
    stage = stageAt(index);
    m_inBaseCall = false;
    return stage ? Status::Ok : Status::Failure;
}

int PXIImageStageManager::createContentsStage(PXIImageStage*& stage) {
    stage = nullptr;
    return Status::Ok;
}

} // namespace Parvix
