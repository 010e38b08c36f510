#pragma once

#include <array>
#include <cstdint>

namespace Parvix {

class PXIImageStage;
class PXISingleImageStageViewer;
class PXUrl;

// What the Image Properties dialog asks of the plug-in it serves (its controller): the image
// shown, its source and viewer, and the choice of bands shown.
class ImagePropHost {
public:
    // Null before an image is shown.
    virtual PXIImageStage* imageStage() const = 0;
    virtual PXISingleImageStageViewer* viewer() const = 0;
    virtual const PXUrl& sourceUrl() const = 0;
    virtual const std::array<std::uint16_t, 3>& bandMap() const = 0;
    virtual bool colorFlag() const = 0;
    // False, and nothing changes, when the map names a band the shown image does not have.
    virtual bool setBandChoice(const std::array<std::uint16_t, 3>& map, bool colour) = 0;
    // Back to the choice the shown image starts with.
    virtual void resetBandChoice() = 0;
    // The view drawn again after the bands shown changed.
    virtual void refresh() = 0;

protected:
    ImagePropHost() = default;
    ImagePropHost(const ImagePropHost&) = default;
    ImagePropHost& operator=(const ImagePropHost&) = default;
    ~ImagePropHost() = default;
};

} // namespace Parvix
