#pragma once

#include "core/StageRef.h"
#include "formats/oldimage/OldImageReader.h"

#include <memory>

namespace Parvix {

class PXIOStreamInf;

// A Windows bitmap file as the first stage of a pipeline.
class BMPImageReader : public OldImageReader {
public:
    // Null when memory runs out.
    static StageRef<BMPImageReader> create();

    // Loads the whole bitmap; the loader's status, Status::OldImageLoadException for an
    // unexpected exception, else the reader's set-up.
    [[nodiscard]] int initialize(const PXFilePath& file, bool useWorldFile);
    // The same from a stream (no world file, no name).
    [[nodiscard]] int initializeStream(PXIOStreamInf& stream);

    // The bitmap is held whole from initialize on.
    bool supportsCapability(int capability) const override {
        return capability == kCapabilityRowsAtTheirCost;
    }

private:
    BMPImageReader() = default;
};

} // namespace Parvix
