#pragma once

#include "core/StageRef.h"
#include "formats/imagelet/PXIImageletReader.h"
#include "plugin/context/ImageFormatContext.h"
#include "support/download/SimpleDownloader.h"

namespace Parvix {

class PXUrl;

// An image the image server renders view by view as JPEG pictures (imagelets), described by its
// browse record.
class ImageServerContext final : public ImageFormatContext {
public:
    ImageServerContext() = default;
    ~ImageServerContext() override;

    PXIImageStage* imageStage() const override { return m_reader.get(); }
    void setViewTimeLimit(std::chrono::seconds limit) override {
        if (m_reader)
            m_reader->setTimeLimit(limit);
    }

    // The browse record's statuses (the download's, the record's), then the reader's.
    [[nodiscard]] int open(const PXUrl& url);

private:
    // Declared before the reader, which keeps a pointer to it.
    SimpleDownloader m_downloader;
    StageRef<PXIImageletReader> m_reader;
};

} // namespace Parvix
