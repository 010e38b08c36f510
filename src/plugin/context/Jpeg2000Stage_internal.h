#pragma once

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/stage/PXIImageStage.h"

#include <utility>

namespace Parvix {

// The first codestream of a JPEG 2000 source as the plug-in shows it: a manager of `Manager`'s
// kind initialised with `source` (an owned source, or one the caller keeps), the codestream kept
// persistent at every layer. The manager's statuses; Status::PluginNoImage when it makes no
// stage. `manager` and `stage` are set only on success.
template <class Manager, class Source>
[[nodiscard]] int createFirstCodestreamStage(Source&& source, StageRef<Manager>& manager,
                                             StageRef<PXIImageStage>& stage) {
    StageRef<Manager> made = Manager::create();
    if (!made)
        return Status::NoMemory;
    if (const int status = made->initialize(std::forward<Source>(source)))
        return status;
    if (const int status = made->setCodestreamOptions(0, true, -1.0f))
        return status;
    PXIImageStage* created = nullptr;
    const int status = made->createStage(0, created);
    StageRef<PXIImageStage> first = StageRef<PXIImageStage>::adopt(created);
    if (status != Status::Ok)
        return status;
    if (!first)
        return Status::PluginNoImage;
    manager = std::move(made);
    stage = std::move(first);
    return Status::Ok;
}

} // namespace Parvix
