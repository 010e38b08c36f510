#include "ExportFixture.h"

#include "core/PXStatusText.h"
#include "support/fixtures/GatedStage.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Parvix::test {
namespace {

namespace ui = platform::ui;
using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;
using fixtures::TempDir;

constexpr int kImageWidth = 240;
constexpr int kImageHeight = 160;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string writeText(const TempDir& dir, const char* name, const std::string& text) {
    return dir.writeFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names = filesBelow(dir.path());
    std::sort(names.begin(), names.end());
    return names;
}

// The transform of a scene's file: its pixels sized for the magnification, and its first pixel
// centred where the multi-resolution filter took it. Shrunk, scene pixel c at magnification m is
// source pixel c / m, centre on centre; enlarged, it is a part of source pixel c / m, which the
// pixels from it share, so the first one's corner is that source pixel's corner.
std::array<double, 6> sceneTransform(const PXISceneRect& scene) {
    const double m = scene.magnification();
    const auto origin = [m](double corner, double size, std::int32_t first) {
        const double centre = m > 1 ? (first + 0.5) / m : first / m + 0.5;
        return corner + (centre - 0.5 / m) * size;
    };
    return {origin(kExportTransform[0], kExportTransform[1], scene.leftColumn()),
            kExportTransform[1] / m,
            0.0,
            origin(kExportTransform[3], kExportTransform[5], scene.topRow()),
            0.0,
            kExportTransform[5] / m};
}

// The file's pixels as GDAL reads them; a GIF's palette indices become their grey or colour
// samples first.
GdalSamples readBack(const std::string& file, int bands) {
    if (!file.ends_with(".gif"))
        return fixtures::gdalRead(file);
    GdalFiles expanded;
    return fixtures::gdalRead(expanded.run(std::string("gdal_translate -q -expand ") +
                                               (bands == 3 ? "rgb " : "gray ") + file +
                                               " expanded.tif",
                                           "expanded.tif"));
}

void expectTransform(const std::string& file, const std::array<double, 6>& want) {
    const auto got = fixtures::gdalGeoTransform(file);
    ASSERT_TRUE(got.has_value()) << file;
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR((*got)[i], want[i], 1e-6) << file << " coefficient " << i;
}

struct Picture {
    const char* what;
    GdalPicture (*make)(int, int);
    int bands;
};

GdalPicture rgb(int width, int height) {
    return exportRgbPicture(width, height);
}

// A GeoTIFF made by GDAL with a world file beside it, which is where the TIFF reader takes its
// georeferencing from.
std::string geoTiff(GdalFiles& files, const GdalPicture& picture) {
    return files.make("source.tif", "GTiff", picture, {"TFW=YES"});
}

const Picture kPictures[] = {{"RGB", rgb, 3}, {"16-bit grey", exportGrey16Picture, 1}};

// Each row writes the part of a view that lies on the image, as the export chain reads it, with
// the georeferencing of the scene in the GeoTIFF's tags or, for the others, in a world file only.
TEST(SaveAs, EveryRowWritesTheVisiblePartOfAViewWithItsGeoreferencing) {
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.what);
        GdalFiles files;
        ShownExportFile shown(geoTiff(files, picture.make(kImageWidth, kImageHeight)));
        WinController& controller = shown.controller();
        controller.navigateTo(0.9, 0.85, 1.0);
        PXISceneRect scene;
        ASSERT_EQ(controller.outputScene(scene), Status::Ok);
        const PXISceneRect view = controller.viewer()->currentViewScene();
        ASSERT_LT(scene.numColumns(), view.numColumns());
        ASSERT_LT(scene.numRows(), view.numRows());
        EXPECT_EQ(scene.rightColumn(), kImageWidth - 1);
        EXPECT_EQ(scene.bottomRow(), kImageHeight - 1);
        const GdalSamples want = exportSamples(controller, scene);
        ASSERT_EQ(want.bands, picture.bands);

        for (std::size_t row = 0; row < kSaveAsTypes.size(); ++row) {
            const SaveAsType& type = kSaveAsTypes[row];
            SCOPED_TRACE(type.description);
            TempDir out;
            shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("view"), int(row)});
            controller.saveAs();
            const std::string file = out.file(std::string("view.") + type.extension);
            const GdalSamples got = readBack(file, picture.bands);
            ASSERT_EQ(got.bands, picture.bands);
            EXPECT_EQ(got.gdalType, 1); // 8-bit
            if (type.writer == ExportJpeg)
                EXPECT_GT(exportPsnr(got, want), 40.0);
            else
                EXPECT_EQ(exportPsnr(got, want), std::numeric_limits<double>::infinity());
            expectTransform(file, sceneTransform(scene));
            EXPECT_EQ(namesIn(out).size(), type.worldFile ? 2u : 1u);
        }
        EXPECT_TRUE(shown.plugin.ui.dialogRecords().empty());
        EXPECT_EQ(controller.lastStatus(), Status::Ok);
    }
}

TEST(SaveAs, TheGeoreferencingFollowsTheMagnification) {
    GdalFiles files;
    ShownExportFile shown(geoTiff(files, rgb(kImageWidth, kImageHeight)));
    for (const double magnification : {0.5, 2.0}) {
        shown.controller().navigateTo(0.3, 0.6, magnification);
        PXISceneRect scene;
        ASSERT_EQ(shown.controller().outputScene(scene), Status::Ok);
        ASSERT_EQ(scene.magnification(), magnification);
        for (const ExportWriter writer : {ExportGeoTiff, ExportTiff, ExportPng}) {
            SCOPED_TRACE(testing::Message() << magnification << " " << writer);
            TempDir out;
            shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("view"), int(writer)});
            shown.controller().saveAs();
            const std::string file =
                out.file(std::string("view.") + kSaveAsTypes[std::size_t(writer)].extension);
            const GdalSamples got = fixtures::gdalRead(file);
            EXPECT_EQ(got.width, scene.numColumns());
            EXPECT_EQ(got.height, scene.numRows());
            expectTransform(file, sceneTransform(scene));
        }
    }
}

// An image with alpha is masked at 127 on the 8-bit scale: a pixel whose alpha is below it
// turns black, the others keep their colour, and the alpha band is not written.
TEST(SaveAs, AlphaMasksTheColoursBelowTheThreshold) {
    GdalFiles files;
    ShownExportFile shown(
        files.make("alpha.tif", "GTiff", exportRgbPicture(256, 40, true), {"ALPHA=YES"}));
    shown.controller().showFullImage();
    TempDir out;
    shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("masked.png"), int(ExportPng)});
    shown.controller().saveAs();
    const GdalSamples got = fixtures::gdalRead(out.file("masked.png"));
    ASSERT_EQ(got.bands, 3);
    ASSERT_EQ(got.width, 256);
    const GdalPicture source = exportRgbPicture(256, 40, true);
    for (const int x : {0, 100, 126, 127, 128, 255})
        for (int band = 0; band < 3; ++band) {
            const double want = x < 127 ? 0.0 : source.image.at(x, 7, band);
            EXPECT_EQ(got.at(x, 7, band), want) << "column " << x << " band " << band;
        }
}

// The band map chooses what each written band holds; a map other than the image's own order
// goes through the band select even when the layouts agree.
TEST(SaveAs, TheBandMapChoosesTheWrittenBands) {
    GdalFiles files;
    const std::string path = files.make("rgb.tif", "GTiff", rgb(32, 20));
    StageRef<PXIImageStage> image;
    ASSERT_EQ(openFileReader<TIFFImageReader>(pathOf(path), image), Status::Ok);
    const GdalSamples source = fixtures::gdalRead(path);
    const struct {
        std::array<std::uint16_t, 3> map;
        bool colour;
        int bands;
    } cases[] = {
        {{0, 1, 2}, true, 3}, {{2, 1, 0}, true, 3}, {{1, 1, 1}, true, 3}, {{2, 0, 0}, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map[0] << c.map[1] << c.map[2]);
        PXIPixel target;
        chooseOutputPixel(*image, target, c.colour);
        ASSERT_EQ(target.numBands(), c.bands);
        StageRef<PXIImageStage> stage;
        ASSERT_EQ(buildOutputPipeline(image.get(), target, c.map, c.colour, stage), Status::Ok);
        const GdalSamples got = exportSceneSamples(*stage, PXISceneRect(0, 0, 32, 20, 1.0));
        ASSERT_EQ(got.bands, c.bands);
        for (int band = 0; band < c.bands; ++band)
            for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 5}, std::pair{17, 19}})
                EXPECT_EQ(got.at(x, y, band), source.at(x, y, c.map[std::size_t(band)]))
                    << "band " << band << " at " << x << "," << y;
    }
}

// Only the first entry counts for grey; an unmodified map lets a colour image reach grey through
// the colour transformer rather than by picking a band.
TEST(SaveAs, ABandMapIsModifiedWhenItLeavesTheImagesOrder) {
    const struct {
        std::array<std::uint16_t, 3> map;
        bool colour;
        bool modified;
    } cases[] = {{{0, 1, 2}, true, false}, {{0, 1, 2}, false, false}, {{2, 1, 0}, true, true},
                 {{0, 2, 1}, true, true},  {{0, 5, 9}, false, false}, {{1, 0, 0}, false, true},
                 {{0, 0, 0}, true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(isBandMapModified(c.map, c.colour), c.modified)
            << c.map[0] << c.map[1] << c.map[2] << " colour " << c.colour;
}

TEST(SaveAs, TheRowsExtensionIsAddedUnlessTheNameEndsInIt) {
    const struct {
        const char* name;
        const char* extension;
        const char* want;
    } cases[] = {
        {"out", "jpg", "out.jpg"},
        {"out.jpg", "jpg", "out.jpg"},
        {"OUT.JPG", "jpg", "OUT.JPG"},
        {"out.Jpg", "jpg", "out.Jpg"},
        {"out.jpeg", "jpg", "out.jpeg.jpg"},
        {"out.png", "jpg", "out.png.jpg"},
        {"jpg", "jpg", "jpg.jpg"},
        {".jpg", "jpg", ".jpg"},
        {"outjpg", "jpg", "outjpg.jpg"},
        {"d.tif/x", "tif", "d.tif/x.tif"},
        {"", "png", ".png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withSaveAsExtension(c.name, c.extension), c.want) << c.name;
}

// A name typed in the dialog: its own extension, when a row has it, chooses the format and is
// kept; the selected row decides only between rows of one extension, and names any other.
TEST(SaveAs, ATypedExtensionOfARowChoosesItsFormat) {
    const struct {
        const char* typed;
        ExportWriter selected;
        const char* name;
        ExportWriter row;
    } cases[] = {
        {"x.png", ExportGeoTiff, "x.png", ExportPng},
        {"x.PNG", ExportJpeg, "x.PNG", ExportPng},
        {"x.jpg", ExportBmp, "x.jpg", ExportJpeg},
        {"x.tif", ExportTiff, "x.tif", ExportTiff},
        {"x.tif", ExportPng, "x.tif", ExportGeoTiff},
        {"x.tiff", ExportGeoTiff, "x.tiff", ExportGeoTiff},
        {"x.tiff", ExportGif, "x.tiff", ExportTiff},
        {"x.bmp", ExportBmp, "x.bmp", ExportBmp},
        // Not a row's: the selected row's extension is added.
        {"x", ExportGif, "x.gif", ExportGif},
        {"x.jpeg", ExportPng, "x.jpeg.png", ExportPng},
        {"x.txt", ExportGeoTiff, "x.txt.tif", ExportGeoTiff},
        {"d.png/x", ExportJpeg, "d.png/x.jpg", ExportJpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " with row " + std::to_string(int(c.selected)));
        const SaveAsTarget target = saveAsTarget(c.typed, std::size_t(c.selected));
        EXPECT_EQ(target.name, c.name);
        EXPECT_EQ(target.row, std::size_t(c.row));
    }
}

struct SaveAsOverFile : testing::Test {
    SaveAsOverFile() : shown(files.make("source.tif", "GTiff", rgb(64, 48))) {
        shown.controller().showFullImage();
    }
    GdalFiles files;
    ShownExportFile shown;
    TempDir out;
};

// The chosen name with the JPEG row gets ".jpg" and is checked: an existing file is replaced
// only when the user says so, and "No" takes the user back to the chooser.
TEST_F(SaveAsOverFile, AnExistingFileIsReplacedOnlyAfterYes) {
    for (const int answer : {ui::ButtonNo, ui::ButtonYes}) {
        SCOPED_TRACE(answer);
        const std::string old = writeText(out, "out.jpg", "not a picture");
        const std::size_t messages = shown.plugin.ui.dialogRecords().size();
        shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("out"), int(ExportJpeg)});
        shown.plugin.ui.scriptMessage(answer);
        shown.controller().saveAs();
        const auto& records = shown.plugin.ui.dialogRecords();
        ASSERT_EQ(records.size(), messages + 1);
        EXPECT_TRUE(records.back().message);
        ASSERT_EQ(records.back().texts.size(), 1u);
        EXPECT_NE(records.back().texts[0].find(old), std::string::npos);
        EXPECT_NE(records.back().texts[0].find("Replace?"), std::string::npos);
        if (answer == ui::ButtonNo) {
            EXPECT_EQ(fileBytes(old), "not a picture");
            // The chooser came back, and its cancel ended the command.
            EXPECT_EQ(shown.plugin.ui.saveFileRecords().size(), 2u);
            EXPECT_EQ(shown.controller().lastStatus(), Status::Failure);
        } else {
            EXPECT_EQ(fixtures::gdalRead(old).bands, 3);
        }
    }
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"out.jgw", "out.jpg"}));
}

TEST_F(SaveAsOverFile, ANameEndingInTheExtensionInAnyCaseIsKept) {
    shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("Shot.JPG"), int(ExportJpeg)});
    shown.controller().saveAs();
    EXPECT_EQ(fixtures::gdalRead(out.file("Shot.JPG")).bands, 3);
    EXPECT_EQ(namesIn(out).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(out.file("Shot.JPG.jpg")));
}

// "x.png" typed with the GeoTIFF row selected is a PNG with its world file, named as typed.
TEST_F(SaveAsOverFile, ATypedExtensionOfAnotherRowWritesThatFormat) {
    shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("x.png"), int(ExportGeoTiff)});
    shown.controller().saveAs();
    EXPECT_EQ(shown.controller().lastStatus(), Status::Ok);
    EXPECT_EQ(fileBytes(out.file("x.png")).substr(0, 4), "\x89PNG");
    EXPECT_EQ(fixtures::gdalRead(out.file("x.png")).bands, 3);
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"x.pgw", "x.png"}));
}

// Cancelling the chooser is kept as status 1 and shows nothing.
TEST_F(SaveAsOverFile, ACancelledChooserStoresOneAndShowsNothing) {
    shown.plugin.ui.scriptSaveFile(std::nullopt);
    shown.controller().saveAs();
    EXPECT_EQ(shown.controller().lastStatus(), Status::Failure);
    EXPECT_TRUE(shown.plugin.ui.dialogRecords().empty());
    EXPECT_EQ(shown.plugin.ui.saveFileRecords().size(), 1u);
    EXPECT_TRUE(namesIn(out).empty());
    const auto& rows = shown.plugin.ui.saveFileRecords().front().rows;
    ASSERT_EQ(rows.size(), kSaveAsTypes.size());
    EXPECT_EQ(rows[0].description, "GeoTIFF Image");
    EXPECT_EQ(rows[2].extension, "jpg");
}

// A folder that cannot be written to: the failure is shown, naming the file in the system's
// words, and kept, and the old file stays as it was.
TEST_F(SaveAsOverFile, AFolderThatCannotBeWrittenShowsAMessageAndKeepsTheOldFile) {
    const std::string old = writeText(out, "out.png", "old bytes");
    // The file itself the user may write: only its folder stands in the way.
    ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
    std::filesystem::permissions(out.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    {
        // Root writes into any folder: the save runs as an ordinary user.
        const fixtures::AsOrdinaryUser ordinary;
        if (!ordinary.ordinary() || faccessat(AT_FDCWD, out.path().c_str(), W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "this user may write to a read-only folder";
        shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("out.png"), int(ExportPng)});
        shown.plugin.ui.scriptMessage(ui::ButtonYes);
        shown.controller().saveAs();
    }
    std::filesystem::permissions(out.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const int status = shown.controller().lastStatus();
    EXPECT_NE(status, Status::Ok);
    EXPECT_EQ(fileBytes(old), "old bytes");
    const auto& records = shown.plugin.ui.dialogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().title, "Couldn't save image");
    ASSERT_EQ(records.back().texts.size(), 1u);
    // Named, in the system's words for what stopped it.
    EXPECT_EQ(records.back().texts[0],
              out.file("out.png") + ": Permission denied (status " + std::to_string(status) + ")");
}

// Each file a row writes (the picture, and the world file beside it) is written beside its place
// and renamed into it: where a FIFO, a device (a link to one) or a folder stands, the save is
// refused in a message that names the file and what stands there, before anything is written,
// and what stood there is left as it was.
TEST_F(SaveAsOverFile, WhatIsNoRegularFileWhereARowWritesIsRefusedAndLeftAsItWas) {
    struct Kind {
        const char* words;
        int (*make)(const std::string&);
    };
    const Kind kinds[] = {
        {"it is a FIFO, not a regular file",
         [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); }},
        {"it is a character device, not a regular file",
         [](const std::string& path) { return ::symlink("/dev/null", path.c_str()); }},
        {"it is a folder, not a regular file",
         [](const std::string& path) { return ::mkdir(path.c_str(), 0700); }},
    };
    const auto entries = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    };
    for (std::size_t row = 0; row < kSaveAsTypes.size(); ++row) {
        const SaveAsType& type = kSaveAsTypes[row];
        const std::string picture = out.file(std::string("view.") + type.extension);
        std::vector<std::string> targets{picture};
        if (type.worldFile) {
            // The world file's extension: the picture's first and last letters and 'w'.
            targets.push_back(
                out.file(std::string("view.") + type.extension[0] + type.extension[2] + "w"));
        }
        for (const std::string& target : targets) {
            for (const Kind& kind : kinds) {
                SCOPED_TRACE(std::string(type.description) + ": " + kind.words + " at " + target);
                ASSERT_EQ(kind.make(target), 0);
                struct stat before {};
                ASSERT_EQ(::lstat(target.c_str(), &before), 0);
                const std::size_t messages = shown.plugin.ui.dialogRecords().size();
                shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("view"), int(row)});
                // The chooser asks whether to replace what stands at the picture's name.
                if (target == picture)
                    shown.plugin.ui.scriptMessage(ui::ButtonYes);
                shown.controller().saveAs();
                EXPECT_EQ(shown.controller().lastStatus(), Status::OutputNotOpened);
                const auto& records = shown.plugin.ui.dialogRecords();
                ASSERT_EQ(records.size(), messages + (target == picture ? 2 : 1));
                EXPECT_EQ(records.back().title, "Couldn't save image");
                ASSERT_EQ(records.back().texts.size(), 1u);
                // A world file's words add that the picture goes only with it.
                const std::string pair =
                    target == picture ? "" : "; the picture is not written without it";
                EXPECT_EQ(records.back().texts[0],
                          target + ": " + kind.words + pair + " (status 50004)");
                struct stat after {};
                ASSERT_EQ(::lstat(target.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(entries(out.path()),
                          std::vector<std::string>{std::filesystem::path(target).filename()});
                std::filesystem::remove(target);
            }
        }
    }
}

// A file of the user's own that is read-only to them, where the picture or its world file goes,
// is refused before anything is written, in a message that names it; both files stay as they
// were. The save runs as an ordinary user, since root writes over any file.
TEST_F(SaveAsOverFile, AFileReadOnlyToItsUserIsRefusedInAMessageThatNamesIt) {
    const std::string picture = out.file("view.png");
    const std::string world = out.file("view.pgw");
    ASSERT_TRUE(fixtures::giveToOrdinaryUser(out.path()));
    for (const std::string& readOnly : {picture, world}) {
        SCOPED_TRACE(readOnly);
        for (const std::string& file : {picture, world}) {
            (void)writeText(out, std::filesystem::path(file).filename().c_str(), "old");
            ASSERT_EQ(::chmod(file.c_str(), file == readOnly ? 0444 : 0644), 0);
            ASSERT_TRUE(fixtures::giveToOrdinaryUser(file));
        }
        const std::size_t messages = shown.plugin.ui.dialogRecords().size();
        {
            const fixtures::AsOrdinaryUser ordinary;
            ASSERT_TRUE(ordinary.ordinary()) << "cannot run as an ordinary user here";
            shown.plugin.ui.scriptSaveFile(ui::SaveFileChoice{out.file("view"), int(ExportPng)});
            // The chooser asks whether to replace the picture that stands there.
            shown.plugin.ui.scriptMessage(ui::ButtonYes);
            shown.controller().saveAs();
        }
        EXPECT_EQ(shown.controller().lastStatus(), Status::OutputNotOpened);
        const auto& records = shown.plugin.ui.dialogRecords();
        ASSERT_EQ(records.size(), messages + 2);
        EXPECT_EQ(records.back().title, "Couldn't save image");
        ASSERT_EQ(records.back().texts.size(), 1u);
        const std::string pair = readOnly == world ? "; the picture is not written without it" : "";
        EXPECT_EQ(records.back().texts[0],
                  readOnly + ": it is read-only to this user" + pair + " (status 50004)");
        EXPECT_EQ(fileBytes(picture), "old");
        EXPECT_EQ(fileBytes(world), "old");
        EXPECT_EQ(namesIn(out), (std::vector<std::string>{"view.pgw", "view.png"}));
    }
}

// Something that takes the world file's place while the picture is being written (a FIFO made
// there once the picture's temporary stands) stops the save, in a message that names the world
// file and what stands there, not the picture; neither file is left behind, and the FIFO stays.
TEST(SaveAs, AFifoMadeAtTheWorldFilesPlaceDuringTheSaveIsNamed) {
    GdalFiles files;
    PluginInstance plugin;
    ASSERT_EQ(plugin.create(), Status::Ok);
    StageRef<PXIImageStage> image;
    ASSERT_EQ(openFileReader<TIFFImageReader>(
                  pathOf(geoTiff(files, exportRgbPicture(kImageWidth, kImageHeight))), image),
              Status::Ok);
    const TempDir out;
    const std::string picture = out.file("view.png");
    const std::string world = out.file("view.pgw");
    std::atomic<bool> fifoMade{false};
    const StageRef<fixtures::GatedStage> gated = fixtures::GatedStage::create(image.get());
    // Runs on every read: only the save's finds the picture's temporary beside its name.
    gated->onBegin = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            if (entry.path().filename().string().starts_with("view.png.tmp") &&
                !fifoMade.exchange(true))
                (void)::mkfifo(world.c_str(), 0600);
    };
    ASSERT_EQ(plugin.controller->showStage(*gated), Status::Ok);
    plugin.settle();
    EXPECT_NE(plugin.controller->saveSceneAs(picture, ExportPng), Status::Ok);
    ASSERT_TRUE(fifoMade);
    const auto& records = plugin.ui.dialogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().title, "Couldn't save image");
    ASSERT_EQ(records.back().texts.size(), 1u);
    EXPECT_TRUE(records.back().texts[0].starts_with(world + ": it is a FIFO, not a regular file"))
        << records.back().texts[0];
    struct stat info {};
    ASSERT_EQ(::lstat(world.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"view.pgw"});
}

// A view wholly off the image: Save As and Print each tell it in a message, in the words of
// what the view shows rather than of a source, before any chooser or print dialog.
TEST(SaveAs, AViewOffTheImageIsToldBySaveAsAndPrintInTheirOwnMessage) {
    GdalFiles files;
    ShownExportFile shown(geoTiff(files, exportRgbPicture(kImageWidth, kImageHeight)));
    WinController& controller = shown.controller();
    const struct {
        const char* title;
        void (*run)(WinController&);
    } exports[] = {{"Couldn't save image", [](WinController& c) { c.saveAs(); }},
                   {"Couldn't print image", [](WinController& c) { (void)c.printScene(); }}};
    const double views[][3] = {{3.0, 0.5, 1.0}, {0.5, -2.0, 1.0}, {-20.0, -20.0, 0.25}};
    for (const auto& e : exports) {
        for (const auto& view : views) {
            SCOPED_TRACE(std::string(e.title) + " at " + std::to_string(view[0]) + "," +
                         std::to_string(view[1]) + "," + std::to_string(view[2]));
            controller.navigateTo(view[0], view[1], view[2]);
            const std::size_t before = shown.plugin.ui.dialogRecords().size();
            e.run(controller);
            EXPECT_EQ(controller.lastStatus(), Status::PluginBadSource);
            const auto& records = shown.plugin.ui.dialogRecords();
            ASSERT_EQ(records.size(), before + 1);
            EXPECT_EQ(records.back().title, e.title);
            ASSERT_EQ(records.back().texts.size(), 1u);
            EXPECT_TRUE(
                records.back().texts[0].ends_with("the view shows no part of the image (status 3)"))
                << records.back().texts[0];
        }
    }
    EXPECT_TRUE(shown.plugin.ui.saveFileRecords().empty());
}

// Where the image's read fails part way (damaged data), Save As writes what the view holds
// there, which is all of it here (the view read its tiles before the reads began to fail), and
// says which read failed; the save succeeds. Memory that ran out, answered or thrown, in the
// shared code or an area's own, is never covered up: the save fails with it and writes nothing.
TEST(SaveAs, AReadThatFailsWritesWhatTheViewHoldsButNeverCoversUpMemory) {
    constexpr int kDamaged = Status::GdalReadFailed;
    const struct {
        const char* what;
        int strip;
        int status;
        bool thrown;
        int saved;
        int shortfall;
    } cases[] = {
        {"a sound read", -1, 0, false, Status::Ok, 0},
        {"damage in the second strip", 1, kDamaged, false, Status::Ok, kDamaged},
        {"damage thrown in the first strip", 0, kDamaged, true, Status::Ok, kDamaged},
        {"damage in the last strip", 2, kDamaged, false, Status::Ok, kDamaged},
        {"memory answered", 1, Status::NoMemory, false, Status::NoMemory, 0},
        {"memory thrown", 0, Status::NoMemory, true, Status::NoMemory, 0},
        {"a WX2 decode's memory", 2, Status::WX2NoMemory, false, Status::WX2NoMemory, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance plugin;
        ASSERT_EQ(plugin.create(), Status::Ok);
        // Three strips of 64 rows, each read of the image strip by strip.
        const StageRef<fixtures::SyntheticStage> image = syntheticStage(180, 150);
        ASSERT_EQ(plugin.controller->showStage(*image), Status::Ok);
        plugin.controller->navigateTo(0.5, 0.5, 1.0);
        plugin.settle();
        PXISceneRect scene;
        ASSERT_EQ(plugin.controller->outputScene(scene), Status::Ok);
        ASSERT_EQ(scene.numRows(), 150);
        const GdalSamples sound = exportSamples(*plugin.controller, scene);

        image->failStrip(c.strip, c.status, c.thrown);
        TempDir out;
        const std::string file = out.file("view.png");
        EXPECT_EQ(plugin.controller->saveSceneAs(file, ExportPng), c.saved);
        EXPECT_EQ(plugin.controller->exportShortfall(), c.shortfall);
        if (c.saved == Status::Ok) {
            const GdalSamples got = fixtures::gdalRead(file);
            EXPECT_EQ(exportPsnr(got, sound), std::numeric_limits<double>::infinity());
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(plugin.controller->lastStatus(), c.saved);
        }
    }
}

// Without an image there is nothing to save: no chooser, nothing kept.
TEST(SaveAs, DoesNothingWithoutAnImage) {
    PluginInstance plugin;
    ASSERT_EQ(plugin.create(), Status::Ok);
    plugin.controller->saveAs();
    EXPECT_TRUE(plugin.ui.saveFileRecords().empty());
    PXISceneRect scene;
    EXPECT_EQ(plugin.controller->outputScene(scene), Status::PluginNoImage);
}

} // namespace
} // namespace Parvix::test
