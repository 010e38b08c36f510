#pragma once

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "support/path/PXFilePath.h"

namespace Parvix {

// A new reader of class Reader opened on the file, its world file read too; `out` holds it only
// when it opened. Status::NoMemory when the reader cannot be made; else the reader's status.
template <class Reader, class Stage>
[[nodiscard]] int openFileReader(const PXFilePath& path, StageRef<Stage>& out) {
    StageRef<Reader> reader = Reader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->initialize(path, true))
        return status;
    out.assign(reader.get());
    return Status::Ok;
}

} // namespace Parvix
