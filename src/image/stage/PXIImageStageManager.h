#pragma once

#include "core/PXIReferenceCountedObject.h"

#include <cstdint>

namespace Parvix {

class PXIImageStage;

// The reference-counted factory of the stages of a source that holds several images. A created
// stage starts with one reference, which the caller holds. Subclasses override createStage
// (stageAt and the base createStage answer through each other) and set the count once they
// know how many images the source holds. One manager may be asked for stages from several
// threads at once.
class PXIImageStageManager : public PXIReferenceCountedObject {
public:
    [[nodiscard]] virtual int stage(std::uint32_t index, PXIImageStage*& stage);
    virtual PXIImageStage* stageAt(std::uint32_t index);
    // Status::Failure when no stage results.
    [[nodiscard]] virtual int createStage(std::uint32_t index, PXIImageStage*& stage);
    // The reader of a separate image entry a container names; none in the base.
    [[nodiscard]] virtual int createContentsStage(PXIImageStage*& stage);
    virtual void setNumStages(std::uint32_t count) { m_numStages = count; }
    std::uint32_t numStages() const { return m_numStages; }

private:
    std::uint32_t m_numStages = 0;
};

} // namespace Parvix
