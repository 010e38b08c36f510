#pragma once

#include "core/StageRef.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "plugin/context/ImageFormatContext.h"

#include <memory>

namespace Parvix {

class Jpeg2000ReaderStreamSource;
class PXFilePath;
class PXIOStreamInf;

// A JPEG 2000 or JPX file, or a whole download of one: the first codestream, placed by its
// GML or world-file georeferencing.
class JP2Context final : public ImageFormatContext {
public:
    JP2Context() = default;
    ~JP2Context() override;

    PXIImageStage* imageStage() const override { return m_stage.get(); }

    // Status::JP2FileNotOpened for anything but a regular file; the source's statuses (its
    // world file read too), then createStage's.
    [[nodiscard]] int openFile(const PXFilePath& path);
    // The stream (open, at its start) becomes this context's whatever the outcome.
    [[nodiscard]] int openStream(std::unique_ptr<PXIOStreamInf> stream);
    // The manager takes the source; the stage of its first codestream becomes the image.
    [[nodiscard]] int createStage(std::unique_ptr<Jpeg2000ReaderStreamSource> source);

private:
    // Declared in the order of their lifetimes: the stream outlives the manager reading it, the
    // manager outlives the stage it made.
    std::unique_ptr<PXIOStreamInf> m_stream;
    StageRef<GMLJP2ReaderManager> m_manager;
    StageRef<PXIImageStage> m_stage;
};

} // namespace Parvix
