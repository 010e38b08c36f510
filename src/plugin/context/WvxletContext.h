#pragma once

#include "core/StageRef.h"
#include "plugin/context/ImageFormatContext.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/reader/WvxletImageReader.h"

#include <memory>
#include <string>

namespace Parvix {

class PXUrl;

// An image the image server streams as Wvxlet packages. What was downloaded of a WX2 image is
// kept on disk from one session to the next (the local copy), read back at open and written
// again when the context goes.
class WvxletContext final : public ImageFormatContext {
public:
    WvxletContext();
    // Saves the local copy of a WX2 image; a failure leaves the copy that was there.
    ~WvxletContext() override;

    PXIImageStage* imageStage() const override { return m_reader.get(); }
    PXIImagelet* imagelet() const override { return m_downloader.get(); }
    WvxletImageReader* tilePackageReader() const override { return m_reader.get(); }
    void setViewTimeLimit(std::chrono::seconds limit) override {
        m_downloader->setTimeLimit(limit);
    }

    // The downloader's statuses. A local copy that cannot be read is passed over.
    [[nodiscard]] int open(const PXUrl& url);
    // The local copy's file of the image the connection streams; false when none can be made.
    bool cacheFilePath(std::string& path) const;

private:
    void loadLocalCopy();

    // Declared in the order of their lifetimes: the reader goes before the downloader.
    std::unique_ptr<WvxletDownloader> m_downloader;
    StageRef<WvxletImageReader> m_reader;
};

} // namespace Parvix
