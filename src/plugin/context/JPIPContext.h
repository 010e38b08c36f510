#pragma once

#include "core/StageRef.h"
#include "formats/jpeg2000/JPIPDownloader.h"
#include "formats/jpeg2000/Jpeg2000ReaderManager.h"
#include "plugin/context/ImageFormatContext.h"

#include <memory>

namespace Parvix {

class PXUrl;

// A JPEG 2000 image streamed over JPIP: the first codestream, decoded from what the client has
// received so far; the downloader is the viewer's progressive source.
class JPIPContext final : public ImageFormatContext {
public:
    JPIPContext();
    ~JPIPContext() override;

    PXIImageStage* imageStage() const override { return m_stage.get(); }
    PXIImagelet* imagelet() const override { return m_downloader.get(); }
    void setViewTimeLimit(std::chrono::seconds limit) override {
        m_downloader->setExchangeTimeLimit(limit);
    }

    // Connects to the URL's authority for its path and query (percent-encoded) over HTTP
    // channels. The connection's statuses, then the manager's; Status::PluginNoImage.
    [[nodiscard]] int open(const PXUrl& url);

private:
    // Declared in the order of their lifetimes: the manager reads from the downloader, the stage
    // comes from the manager.
    std::unique_ptr<JPIPDownloader> m_downloader;
    StageRef<Jpeg2000ReaderManager> m_manager;
    StageRef<PXIImageStage> m_stage;
};

} // namespace Parvix
