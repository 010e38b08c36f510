#pragma once

#include "formats/oldimage/Image.h"
#include "image/stage/PXIGeoImageReader.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXByteBuffer.h"

#include <memory>
#include <vector>

namespace Parvix {

// An older Image shown as the first stage of a pipeline: each strip is asked of the image in
// the form of the strip's sample type and copied in. The reader decodes every band; its base
// picks the requested ones.
class OldImageReader : public PXIGeoImageReader {
public:
    // Takes the image's properties, the path (its source name) and the sibling world file.
    [[nodiscard]] int initialize(const PXFilePath& file, bool useWorldFile);

    [[nodiscard]] int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override { return 0; }
    const char* sourceName() const override { return m_path.utf8Path(); }

protected:
    OldImageReader() : PXIGeoImageReader(false) {}
    void setImage(std::unique_ptr<Image> image) { m_image = std::move(image); }

private:
    std::unique_ptr<Image> m_image;
    PXFilePath m_path;
    PXByteBuffer m_rows;
    std::vector<void*> m_planes;
};

} // namespace Parvix
