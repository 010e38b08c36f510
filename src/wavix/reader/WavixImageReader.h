#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageFilter.h"
#include "wavix/lock/WavixImageReaderInterface.h"

#include <cstdint>

namespace Parvix {

class PXFilePath;
class PXIMosaicFilter;
class PXIOStreamInf;
class WX2ImageReader;
class WX4SingleImageReader;
class WavixImageStageManager;
class WavixSingleImageReaderBase;

// A Wavix file or stream of any generation as one image stage: the reader of its one image, or
// a mosaic of all its images placed by their georeferencing.
class WavixImageReader : public PXIImageFilter, public WavixImageReaderInterface {
public:
    // Null when memory runs out.
    static StageRef<WavixImageReader> create();
    ~WavixImageReader() override;

    // With `lookForWorldFile` the world file next to the file (if any) places the image; one that
    // is no regular file, or cannot be read as one, is left out (leftOutSideFile). The
    // stage manager's statuses (50613 for a file that cannot be opened); 3 for a source that lists
    // no image; the reader's or the mosaic's failure.
    [[nodiscard]] int openFile(const PXFilePath& path, bool lookForWorldFile, int memoryOption,
                               int streamOption);
    // The stream and `worldFile` (may be null) stay the caller's; the stream must outlive this.
    [[nodiscard]] int openStream(PXIOStreamInf* stream, PXIOStreamInf* worldFile, int memoryOption,
                                 int streamOption);

    // The most levels of any image, and whether any image is locked.
    int resolutionLevels() const override { return m_levels; }
    bool isLocked() const override { return m_locked; }
    // The single image's reader when it is of that generation, else null.
    WX2ImageReader* wx2Reader() const;
    WX4SingleImageReader* wx4Reader() const;
    PXIMosaicFilter* mosaic() const { return m_mosaic.get(); }
    WavixImageStageManager* stageManager() const { return m_manager.get(); }

    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    int leftOutSideFile() const override { return m_leftOutSideFile; }
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;

protected:
    // A single image's reader is asked; a mosaic asks its locked images.
    bool acceptsPassword(KeyProvider& provider) override;
    // A single image's reader is told; a mosaic's images keep the range they opened with.
    void passwordTaken() override;
    WavixImageReader() = default;
    // The common end of opening, over a manager a subclass opened on its own source (no world
    // file).
    [[nodiscard]] int openOver(StageRef<WavixImageStageManager> manager);
    WavixSingleImageReaderBase* single() const { return m_single.get(); }

private:
    template <class Open>
    [[nodiscard]] int openWith(Open&& open);
    [[nodiscard]] int initFromManager();
    // `read` fills a copy of the current geo coordinates; they are set when it answers true.
    template <class Read>
    void placeByWorldFile(Read&& read);

    StageRef<WavixImageStageManager> m_manager;
    StageRef<PXIMosaicFilter> m_mosaic;
    StageRef<WavixSingleImageReaderBase> m_single;
    std::uint8_t m_levels = 0;
    bool m_locked = false;
    int m_leftOutSideFile = 0;
};

} // namespace Parvix
