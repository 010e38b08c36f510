#include "plugin/controller/ExportPipeline.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "formats/writers/BMPImageWriter.h"
#include "formats/writers/GIFImageWriter.h"
#include "formats/writers/GeoTIFFImageWriter.h"
#include "formats/writers/JpegImageWriter.h"
#include "formats/writers/PNGImageWriter.h"
#include "formats/writers/TIFFImageWriter.h"
#include "platform/files/ReplacementFile.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXWorldFileExtension.h"

namespace Parvix {

namespace {

constexpr int kExportStripHeight = 64;

// The steps every writer takes once it is initialised, stopping at the first failure.
int exportWith(PXIGeoFileImageWriter& writer, int initialized, bool worldFile,
               const PXISceneRect& scene, const std::string& path) {
    if (initialized != Status::Ok)
        return initialized;
    if (const int status = writer.setStripHeight(kExportStripHeight))
        return status;
    writer.setWriteWorldFile(worldFile);
    if (const int status = writer.setOutputFile(PXFilePath(path.c_str(), PXPathUtf8)))
        return status;
    return writer.write(scene);
}

} // namespace

int writeExportFile(int writerIndex, PXIImageStage& stage, const PXISceneRect& scene,
                    const std::string& path) {
    if (writerIndex < 0 || std::size_t(writerIndex) >= kSaveAsTypes.size())
        return Status::OutOfRange;
    const bool worldFile = kSaveAsTypes[std::size_t(writerIndex)].worldFile;
    switch (kSaveAsTypes[std::size_t(writerIndex)].writer) {
    case ExportGeoTiff: {
        GeoTIFFImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), worldFile, scene, path);
    }
    case ExportTiff: {
        TIFFImageWriter writer(false);
        return exportWith(writer, writer.initialize(&stage), worldFile, scene, path);
    }
    case ExportJpeg: {
        // Quality and smoothing 0: the library's defaults.
        JpegImageWriter writer;
        return exportWith(writer, writer.initialize(&stage, 0, 0), worldFile, scene, path);
    }
    case ExportPng: {
        PNGImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), worldFile, scene, path);
    }
    case ExportGif: {
        GIFImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), worldFile, scene, path);
    }
    case ExportBmp: {
        BMPImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), worldFile, scene, path);
    }
    }
    return Status::OutOfRange;
}

std::vector<std::string> exportFilePaths(int writerIndex, const std::string& path) {
    std::vector<std::string> paths{path};
    if (writerIndex < 0 || std::size_t(writerIndex) >= kSaveAsTypes.size() ||
        !kSaveAsTypes[std::size_t(writerIndex)].worldFile)
        return paths;
    PXFilePath worldFile;
    if (const int status = worldFilePathOf(PXFilePath(path.c_str(), PXPathUtf8), worldFile))
        throw PXUtilException(status);
    if (worldFile.utf8Path() && path != worldFile.utf8Path())
        paths.emplace_back(worldFile.utf8Path());
    return paths;
}

std::optional<UnwritableExportFile> unwritableExportFile(int writerIndex, const std::string& path) {
    for (std::string& file : exportFilePaths(writerIndex, path))
        if (std::string why = platform::unwritableFileReason(file); !why.empty())
            return UnwritableExportFile{std::move(file), std::move(why)};
    return std::nullopt;
}

} // namespace Parvix
