#pragma once

#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

class PXIPixelCacheFilter;
class PXISingleImageStageViewer;
class PXIViewer;
class ViewHeldFallback;

// The writers Save As offers, by their index.
enum ExportWriter : int {
    ExportGeoTiff = 0,
    ExportTiff = 1,
    ExportJpeg = 2,
    ExportPng = 3,
    ExportGif = 4,
    ExportBmp = 5,
};

// One row of the Save As type list.
struct SaveAsType {
    const char* extension;
    const char* description;
    ExportWriter writer;
    bool worldFile;
};

// The rows in the order the dialog lists them; a row's index is its writer's.
inline constexpr std::array<SaveAsType, 6> kSaveAsTypes{{
    {"tif", "GeoTIFF Image", ExportGeoTiff, false},
    {"tif", "TIFF Image w/ world file", ExportTiff, true},
    {"jpg", "JPEG Image w/ world file", ExportJpeg, true},
    {"png", "PNG Image w/ world file", ExportPng, true},
    {"gif", "GIF Image w/ world file", ExportGif, true},
    {"bmp", "BMP Image w/ world file", ExportBmp, true},
}};

// The viewer's window-sized scene at its magnification, clipped to the image there:
// Status::PluginNoImage (4) without a viewer or an image, Status::PluginBadSource (3) when the view
// shows no part of the image, or the stage's failure to size itself.
[[nodiscard]] int outputScene(const PXIViewer* viewer, PXIImageStage* image, PXISceneRect& scene);

// The words of an export's failure for the person who saved or printed, with its status. Two
// codes are shared with other areas whose words would mislead here: an empty scene and the
// printer's own failure.
[[nodiscard]] std::string exportFailureWords(bool printing, int status);

// 8-bit RGB when the colour flag is set and the stage is not grey, else 8-bit grey.
void chooseOutputPixel(const PXIImageStage& stage, PXIPixel& pixel, bool colorFlag);

// The band map chooses other bands than the image's own order.
bool isBandMapModified(const std::array<std::uint16_t, 3>& bandMap, bool colorFlag);

// The chain that turns the image into `target`: an alpha mask (threshold 127) for an image with
// alpha, a multi-resolution filter always, then, with the view's pixel cache `held`, the
// ViewHeldFallback over it (kept in `fallback` too, when given), then as needed a colour
// transformer, a band select with the band map and a dynamic-range filter. Status::PluginNoImage
// without an image, Status::NoMemory when a filter cannot be made, or a filter's failure; `out`
// (and `fallback`) hold their stages only on success.
[[nodiscard]] int buildOutputPipeline(PXIImageStage* image, const PXIPixel& target,
                                      const std::array<std::uint16_t, 3>& bandMap, bool colorFlag,
                                      StageRef<PXIImageStage>& out,
                                      PXIPixelCacheFilter* held = nullptr,
                                      StageRef<ViewHeldFallback>* fallback = nullptr);

// A stage takes one read at a time, and the export chain reads the image the viewer's cache
// loads tiles from: this waits until the cache has no job queued or running. Called on the UI
// thread right before the export reads, it keeps the cache from starting another meanwhile (only
// a repaint, which that thread would run, queues new tiles).
void waitForViewerReads(const PXISingleImageStageViewer* viewer);

// The name as it is when it ends in "." and the extension (in any case), else with them added.
std::string withSaveAsExtension(std::string name, std::string_view extension);

// The Save As row a file name's extension chooses: .tif the GeoTIFF row, .tiff the TIFF row with
// a world file, .jpg, .png, .gif and .bmp theirs (in any case); none for another name.
std::optional<std::size_t> saveAsRowOf(std::string_view path);

// What the Save As dialog writes for a name typed with a row selected. A name whose extension
// chooses a row (saveAsRowOf) is written as typed, in the selected row's format when that row has
// the same extension (either TIFF row for .tif and .tiff), else in the chosen row's: "x.png"
// typed with the GeoTIFF row selected is a PNG named x.png, not a GeoTIFF x.png.tif. Any other
// name gets the selected row's extension (withSaveAsExtension).
struct SaveAsTarget {
    std::string name;
    std::size_t row = 0;
};
SaveAsTarget saveAsTarget(std::string typed, std::size_t selectedRow);

struct UnwritableExportFile;

// Writes the scene of the export stage to `path` with the writer of `writerIndex`: strips of 64
// rows, a world file for every writer but GeoTIFF. Status::OutOfRange for an index outside the
// table, else the writer's status; a failed write leaves an existing file as it was. When the
// system told why a file could not be made or put in place, `failed` names that file (the
// picture or its world file) and says why.
[[nodiscard]] int writeExportFile(int writerIndex, PXIImageStage& stage, const PXISceneRect& scene,
                                  const std::string& path,
                                  std::optional<UnwritableExportFile>& failed);

// Every file that writeExportFile writes of `path` with the writer of `writerIndex`: the picture,
// then its world file when the writer writes one. Each is written beside its place and renamed
// into it. Memory running out throws.
std::vector<std::string> exportFilePaths(int writerIndex, const std::string& path);

// A file that writeExportFile cannot write whole, and why in words.
struct UnwritableExportFile {
    std::string path;
    std::string why;
};
// The first of exportFilePaths that cannot be written whole (platform::unwritableFileReason: a
// folder, a FIFO or a device in its place, a file that is read-only to this user, another user's
// in a sticky folder); none when each can be. A world file's words say that the picture is not
// written without it. Memory running out throws.
std::optional<UnwritableExportFile> unwritableExportFile(int writerIndex, const std::string& path);

} // namespace Parvix
