#pragma once

#include "core/StageRef.h"
#include "formats/png/GDALImageReader.h"

namespace Parvix {

// PNG files, through GDAL's PNG driver.
class PNGImageReader : public GDALImageReader {
public:
    static StageRef<PNGImageReader> create();

protected:
    void registerDriver() override;

private:
    PNGImageReader() = default;
};

} // namespace Parvix
