/*
 * Writes the export chain's pixels with the writer a Save As row names and says which file failed
 * and why. writeExportFile chooses and initialises the writer by the row's writer field;
 * exportWith then applies the shared strip height, world-file choice and output path and writes
 * the scene. exportFilePaths lists the picture and any world file, both to name a failed world
 * file after a write and, through unwritableExportFile, to check every path beforehand.
 */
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

#include <cstring>
#include <string_view>

namespace Parvix {

namespace {

constexpr int kExportStripHeight = 64;

// What a world file that cannot be written adds to its words: the picture goes only with it.
constexpr std::string_view kPictureNotWritten = "; the picture is not written without it";

// The steps every writer takes once it is initialised, stopping at the first failure; the file
// the system told why it could not be written (the picture, or its world file), in `failed`.
int exportWith(PXIGeoFileImageWriter& writer, int initialized, int writerIndex,
               const PXISceneRect& scene, const std::string& path,
               std::optional<UnwritableExportFile>& failed) {
    // Each case passes its initialisation status in, so a failed initialisation stops here before
    // any setting.
    if (initialized != Status::Ok)
        return initialized;
    if (const int status = writer.setStripHeight(kExportStripHeight))
        return status;
    // The index is already range-checked by writeExportFile.
    writer.setWriteWorldFile(kSaveAsTypes[std::size_t(writerIndex)].worldFile);
    if (const int status = writer.setOutputFile(PXFilePath(path.c_str(), PXPathUtf8)))
        return status;
    const int status = writer.write(scene);
    // Success, or a failure the system gave no error number for, leaves `failed` untouched.
    if (status == Status::Ok || writer.outputError() == 0)
        return status;
    // outputError is an error number, which strerror turns into words.
    std::string why = std::strerror(writer.outputError());
    if (!writer.worldFileFailed()) {
        failed = UnwritableExportFile{path, std::move(why)};
        return status;
    }
    // The world file is the last path exportFilePaths gives.
    const std::vector<std::string> files = exportFilePaths(writerIndex, path);
    // Put in place once the picture was, the world file alone failed.
    why += status == Status::WorldFileNotWritten ? "; the picture was written without it"
                                                 : std::string(kPictureNotWritten);
    failed = UnwritableExportFile{files.back(), std::move(why)};
    return status;
}

} // namespace

int writeExportFile(int writerIndex, PXIImageStage& stage, const PXISceneRect& scene,
                    const std::string& path, std::optional<UnwritableExportFile>& failed) {
    if (writerIndex < 0 || std::size_t(writerIndex) >= kSaveAsTypes.size())
        return Status::OutOfRange;
    // The table's writer field picks the writer type; the return after the switch is reached only
    // for a value no case names.
    switch (kSaveAsTypes[std::size_t(writerIndex)].writer) {
    case ExportGeoTiff: {
        GeoTIFFImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), writerIndex, scene, path, failed);
    }
    case ExportTiff: {
        TIFFImageWriter writer(false);
        return exportWith(writer, writer.initialize(&stage), writerIndex, scene, path, failed);
    }
    case ExportJpeg: {
        // Quality and smoothing 0: the library's defaults.
        JpegImageWriter writer;
        // Reaches exportWith with the other writers' settings; only initialise differs.
        return exportWith(writer, writer.initialize(&stage, 0, 0), writerIndex, scene, path,
                          failed);
    }
    case ExportPng: {
        PNGImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), writerIndex, scene, path, failed);
    }
    case ExportGif: {
        GIFImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), writerIndex, scene, path, failed);
    }
    case ExportBmp: {
        BMPImageWriter writer;
        return exportWith(writer, writer.initialize(&stage), writerIndex, scene, path, failed);
    }
    }
    return Status::OutOfRange;
}

std::vector<std::string> exportFilePaths(int writerIndex, const std::string& path) {
    // The picture always comes first, so callers can take the world file as the last entry.
    std::vector<std::string> paths{path};
    if (writerIndex < 0 || std::size_t(writerIndex) >= kSaveAsTypes.size() ||
        !kSaveAsTypes[std::size_t(writerIndex)].worldFile)
        return paths;
    PXFilePath worldFile;
    // A path whose world-file name cannot be derived throws rather than returning a partial list.
    if (const int status = worldFilePathOf(PXFilePath(path.c_str(), PXPathUtf8), worldFile))
        throw PXUtilException(status);
    // A world-file path that is missing or the same as the picture's adds nothing.
    if (worldFile.utf8Path() && path != worldFile.utf8Path())
        paths.emplace_back(worldFile.utf8Path());
    return paths;
}

std::optional<UnwritableExportFile> unwritableExportFile(int writerIndex, const std::string& path) {
    // Picture first, then the world file; the first reason found is returned.
    for (std::string& file : exportFilePaths(writerIndex, path))
        if (std::string why = platform::unwritableFileReason(file); !why.empty()) {
            // Any file other than the picture is the world file, whose failure also stops the
            // picture.
            if (file != path)
                why += kPictureNotWritten;
            return UnwritableExportFile{std::move(file), std::move(why)};
        }
    return std::nullopt;
}

} // namespace Parvix
