/*
 * Loads a whole bitmap, from a file or from a stream, into a BMPImage and hands it to the
 * old-image reader base. The base's set-up runs only once the load has succeeded; a failed load's
 * status comes back unchanged, and the half-built image is freed with its unique_ptr.
 */
#include "formats/bmp/BMPImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/bmp/BMPImage.h"

#include <new>

namespace Parvix {
namespace {

// The loader's status; exceptions other than the engine's own become OldImageLoadException.
template <class Load>
int loadImage(std::unique_ptr<BMPImage>& image, Load&& load) {
    try {
        return statusOf([&] {
            // The image is made inside the guarded call, so a failure to allocate it is caught
            // like the loader's own exceptions.
            image = std::make_unique<BMPImage>();
            return load(*image);
        });
    } catch (...) {
        return Status::OldImageLoadException;
    }
}

} // namespace

StageRef<BMPImageReader> BMPImageReader::create() {
    return StageRef<BMPImageReader>::adopt(new (std::nothrow) BMPImageReader);
}

int BMPImageReader::initialize(const PXFilePath& file, bool useWorldFile) {
    std::unique_ptr<BMPImage> image;
    if (const int status = loadImage(image, [&](BMPImage& bmp) { return bmp.load(file); }))
        return status;
    setImage(std::move(image));
    return OldImageReader::initialize(file, useWorldFile);
}

int BMPImageReader::initializeStream(PXIOStreamInf& stream) {
    std::unique_ptr<BMPImage> image;
    if (const int status = loadImage(image, [&](BMPImage& bmp) { return bmp.load(stream); }))
        return status;
    setImage(std::move(image));
    return OldImageReader::initialize(PXFilePath(), false);
}

} // namespace Parvix
