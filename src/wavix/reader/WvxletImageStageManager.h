#pragma once

#include "core/StageRef.h"
#include "wavix/reader/WavixImageStageManager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace Parvix {

class PXIOStreamInf;
class PXIServerConnection;
class WX3NetSimpleContainer;

// The stage manager of an image on the image server: the schema reply is a Wvxlet package (one
// WX2 image) or a message stream (a container, perhaps with embedded WX2 images), and every
// image gets the streamed reader of its generation.
class WvxletImageStageManager final : public WavixImageStageManager {
public:
    // What a server image's readers keep: the whole model, since the data arrives piece by piece.
    static constexpr int MemoryServer = 4;
    // The WX2 readers' block cache has no byte limit.
    static constexpr std::uint64_t kWX2CacheByteLimit = UINT64_MAX;

    // Null when memory runs out.
    static StageRef<WvxletImageStageManager> create();
    ~WvxletImageStageManager() override;

    // Asks the connection for the schema and lists its images. The schema request's, the
    // seek's, the container's and the image list's failures; 8 when memory runs out.
    [[nodiscard]] int openConnection(PXIServerConnection& connection, int memoryOption,
                                     int streamOption);

    // Null for a single WX2 image.
    WX3NetSimpleContainer* netContainer() const { return m_netContainer.get(); }

protected:
    [[nodiscard]] int selectMemoryOption() override;
    // Status::WavixDatabaseException (50608) when there is no schema package for the image.
    [[nodiscard]] int createWX2Reader(std::uint32_t imageId,
                                      StageRef<WavixSingleImageReaderBase>& reader) override;
    [[nodiscard]] int createWX3Reader(std::uint32_t imageId,
                                      StageRef<WavixSingleImageReaderBase>& reader) override;
    [[nodiscard]] int createWX4Reader(std::uint32_t imageId,
                                      StageRef<WavixSingleImageReaderBase>& reader) override;

private:
    WvxletImageStageManager() = default;

    // The schema package of a single WX2 image, or null.
    std::unique_ptr<PXIOStreamInf> m_package;
    std::unique_ptr<WX3NetSimpleContainer> m_netContainer;
    // Guards the position of the schema packages, which each new WX2 reader reads from their
    // start (the mosaic opens its images on several threads). A leaf but for the reader's own
    // locks, which never call back here.
    std::mutex m_packageLock;
};

} // namespace Parvix
