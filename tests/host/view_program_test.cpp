#include "HostRun.h"
#include "core/PXStatus.h"
#include "host/ImageFileOpener.h"
#include "host/SlowSyntheticImage.h"
#include "host/SourceUrl.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "plugin/controller/WinController.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Parvix {
namespace {

using fixtures::TempDir;

// Runs the words as one shell command, quietly; answers its exit code.
int run(std::initializer_list<std::string_view> words) {
    std::string command;
    for (const std::string_view word : words)
        command.append(word).append(" ");
    command.append("> /dev/null 2>&1");
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr std::string_view kProgram = TELLURA_VIEW_PROGRAM;
constexpr std::string_view kSample = TELLURA_SAMPLE_TIFF;
constexpr std::string_view kWavixSample = TELLURA_SAMPLE_WX4;

// The number of colours in a headless snapshot of the file in a 320 x 200 window, which shows
// its image area (the window less the tool bar and the status bar); -1 when none was made.
int snapshotColours(std::string_view file) {
    constexpr int kHeight = 200 - kToolBarThickness - kStatusBarHeight;
    TempDir dir;
    const std::string out = dir.file("view.png");
    if (run({kProgram, file, "--headless --snapshot", out, "--size 320x200"}) != 0)
        return -1;
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> png(
        cairo_image_surface_create_from_png(out.c_str()), &cairo_surface_destroy);
    EXPECT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png.get()), 320);
    EXPECT_EQ(cairo_image_surface_get_height(png.get()), kHeight);
    const unsigned char* data = cairo_image_surface_get_data(png.get());
    const int stride = cairo_image_surface_get_stride(png.get());
    std::set<std::uint32_t> colours;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 320; ++x)
            colours.insert(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] &
                           0xFFFFFFu);
    return int(colours.size());
}

// The bundled sample, rendered headless, is a PNG of the asked size that shows an image: many
// colours, not one fill.
TEST(ViewProgram, HeadlessSnapshotOfTheSampleShowsTheImage) {
    EXPECT_GT(snapshotColours(kSample), 50);
}

// The bundled Wavix sample is recognised by its magic and shown through the Wavix reader.
TEST(ViewProgram, HeadlessSnapshotOfTheWavixSampleShowsTheImage) {
    TempDir dir;
    std::ifstream in{std::string(kWavixSample), std::ios::binary};
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    StageRef<PXIImageStage> image;
    ASSERT_EQ(host::openImageFile(dir.writeFile("terrain.img", bytes), image), Status::Ok);
    EXPECT_EQ(image->width(), 160u);
    EXPECT_EQ(image->height(), 120u);
    EXPECT_GT(snapshotColours(kWavixSample), 50);
}

TEST(ViewProgram, RefusesWhatItCannotShowWithoutACrash) {
    TempDir dir;
    const std::string text = dir.writeFile("notes.tif", {'h', 'e', 'l', 'l', 'o'});
    const std::string out = dir.file("out.png");
    const std::string missing = dir.file("none.tif");
    struct Case {
        const char* name;
        std::string_view file;
        std::string_view options;
        int exitCode;
    };
    const Case cases[] = {
        {"nothing to show", "", "--headless --snapshot", 2},
        {"file and synthetic", text, "--synthetic 10x10 --headless --snapshot", 2},
        {"headless without snapshot", text, "--size 10x10 --headless", 2},
        // Written only headless: a window would open and write nothing.
        {"snapshot without headless", text, "--size 10x10 --snapshot", 2},
        {"bad size", "--synthetic 0x10", "--headless --snapshot", 2},
        {"not an image", text, "--headless --snapshot", 1},
        {"missing file", missing, "--headless --snapshot", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const bool withOut = std::string_view(test.options).ends_with("--snapshot");
        EXPECT_EQ(run({kProgram, test.file, test.options, withOut ? std::string_view(out) : ""}),
                  test.exitCode);
    }
}

HostRun runPrinting(const std::string& arguments) {
    return runProgram(kProgram, arguments);
}

TEST(ViewProgram, HelpPrintsTheUsage) {
    const HostRun printed = runPrinting("--help");
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_NE(printed.printed.find("usage: tellura-view"), std::string::npos) << printed.printed;
}

// A failed open says why in words beside the number.
TEST(ViewProgram, AFailedOpenSaysWhyInWords) {
    TempDir dir;
    const std::string out = dir.file("out.png");
    // A bitmap's file header cut short, and one followed by an info header of 20 bytes, a size no
    // bitmap header has.
    const std::vector<std::uint8_t> shortBmp = {'B', 'M', 40, 0, 0, 0, 0, 0, 0, 0, 26, 0};
    std::vector<std::uint8_t> oddHeaderBmp = shortBmp;
    oddHeaderBmp.insert(oddHeaderBmp.end(),
                        {0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0});
    // A JP2 signature alone, and followed by a file type box but no codestream box.
    const std::vector<std::uint8_t> jp2Signature = {0,   0,   0,    12,   'j',  'P',
                                                    ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    std::vector<std::uint8_t> jp2Headers = jp2Signature;
    jp2Headers.insert(jp2Headers.end(), {0,   0,   0, 20, 'f', 't', 'y', 'p', 'j', 'p',
                                         '2', ' ', 0, 0,  0,   0,   'j', 'p', '2', ' '});
    // A codestream whose 16 x 524 304 grid of 16 x 16 tiles could not fit in its 75 bytes.
    const std::vector<std::uint8_t> manyTiles = {
        0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0,    0,    0, 0,  16, 0,  8, 0,    16,   0,    0,   0,
        0,    0,    0,    0,    0, 0,  0, 0,    16,   0, 0,  0,  16, 0, 0,    0,    0,    0,   0,
        0,    0,    0,    1,    7, 1,  1, 0xFF, 0x52, 0, 12, 0,  0,  0, 1,    0,    2,    4,   4,
        0,    1,    0xFF, 0x90, 0, 10, 0, 0,    0,    0, 0,  0,  0,  1, 0xFF, 0x93, 0xFF, 0xD9};
    // A TIFF directory of the image width alone.
    const std::vector<std::uint8_t> noStripsTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3,
                                                    0,   1,   0,  0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::string source;
        const char* words;
    };
    const Case cases[] = {
        // Named as a TIFF, it is none: the plug-in, given what the program does not read,
        // routes it by its name to no format.
        {dir.writeFile("notes.tif", {'h', 'e', 'l', 'l', 'o'}),
         "the file is of no format this viewer reads (status 3)"},
        {dir.writeFile("points.wx4", {'w', 'a', 'v', 'x', 4, 0, 0, 0, 9}),
         "includes LiDAR data and must be opened with"},
        {"relative/../image.wx4", "there is no file by that name (status 52002)"},
        {dir.file("none.tif"), "there is no file by that name (status 52002)"},
        {dir.path(), "that is a folder, not an image file (status 52003)"},
        {dir.writeFile("empty.tif", {}), "the file is empty (status 52005)"},
        // Each reader's own failure, in its own words.
        {dir.writeFile("short.bmp", shortBmp),
         "the bitmap file ends before its data does (status 7124)"},
        {dir.writeFile("header.bmp", oddHeaderBmp),
         "the bitmap's header is not valid (status 7123)"},
        {dir.writeFile("signature.jp2", jp2Signature),
         "the JPEG 2000 file holds no image codestream (status 50955)"},
        {dir.writeFile("headers.jp2", jp2Headers),
         "the JPEG 2000 file holds no image codestream (status 50955)"},
        {dir.writeFile("tiles.j2k", manyTiles),
         "the JPEG 2000 codestream is damaged or cannot be decoded (status 50905)"},
        // libtiff's own words beside the status.
        {dir.writeFile("strips.tif", noStripsTiff),
         "the TIFF file is damaged or truncated (status 7349): MissingRequired: TIFF directory "
         "is missing "
         "required \"StripOffsets\" field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const HostRun printed = runPrinting(c.source + " --headless --snapshot " + out);
        EXPECT_EQ(printed.exitCode, 1);
        EXPECT_NE(printed.printed.find(c.words), std::string::npos) << printed.printed;
    }
}

// What the program prints of a source it could not open names a URL without its password.
TEST(ViewProgram, AFailedOpenNamesAUrlWithoutItsPassword) {
    constexpr std::string_view kSentinel = "SENTINEL-pw-9137";
    TempDir dir;
    // Nothing listens on the discard port: the open fails at the connection.
    const std::string url = "http://user:" + std::string(kSentinel) + "@127.0.0.1:9/x.wx4";
    const HostRun failed =
        runProgram(kProgram, "'" + url + "' --headless --snapshot " + dir.file("out.png"));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.printed.find(kSentinel), std::string::npos) << failed.printed;
    EXPECT_NE(failed.printed.find("cannot open http://user@127.0.0.1:9/x.wx4"), std::string::npos)
        << failed.printed;
}

// What the run printed, line by line, but for the snapshot's path.
std::vector<std::string> toldLines(const HostRun& run, const std::string& snapshot) {
    std::vector<std::string> lines;
    std::string_view rest(run.printed);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (rest.substr(0, end) != snapshot)
            lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
}

// A file whose data ends before its rows do, or is damaged, opens, but parts of it cannot be
// read: the program says so in one line of its own words, however many rows the library that
// reads it met (PNG and 12-bit JPEG go through GDAL), and still writes the picture of what it
// could read. A damaged JPEG is shown as far as it decodes, without a word.
TEST(ViewProgram, UnreadablePartsAreToldInOneLineOfTheProgramsWords) {
    fixtures::GdalFiles files;
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(200, 150, 3, 1);
    const std::string png = files.make("sound.png", "PNG", picture);
    fixtures::GdalPicture twelveBits;
    twelveBits.image = fixtures::syntheticSamples(200, 150, 3, 2, 12);
    const std::string jpeg = files.make("sound.jpg", "JPEG", twelveBits);
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    };
    const auto cut = [](std::vector<std::uint8_t> bytes) {
        bytes.resize(bytes.size() * 3 / 4);
        return bytes;
    };
    // The middle third of the bytes made noise.
    const auto garbled = [](std::vector<std::uint8_t> bytes) {
        std::uint32_t noise = 12345;
        for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) {
            noise = noise * 1103515245u + 12345u;
            bytes[i] = std::uint8_t(noise >> 16);
        }
        return bytes;
    };
    const std::string unread = " could not be read and are not shown: the image data cannot be "
                               "read (status 50310)";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"sound.png", bytesOf(png), {}},
        {"cut.png", cut(bytesOf(png)), {"tellura-view: parts of cut.png" + unread}},
        {"garbled.png", garbled(bytesOf(png)), {"tellura-view: parts of garbled.png" + unread}},
        {"sound.jpg", bytesOf(jpeg), {}},
        {"cut.jpg", cut(bytesOf(jpeg)), {}},
        {"garbled.jpg", garbled(bytesOf(jpeg)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = files.dir().writeFile(c.name, c.bytes);
        const std::string out = files.path("out.png");
        std::remove(out.c_str());
        const HostRun run = runPrinting(source + " --headless --snapshot " + out);
        EXPECT_EQ(run.exitCode, c.told.empty() ? 0 : 1) << run.printed;
        EXPECT_EQ(toldLines(run, out), c.told);
        EXPECT_FALSE(pixelsOf(out).empty());
    }
}

// tellura-view on a snapshot of `file`, in a process that may map at most `mib` MiB.
HostRun runWithin(std::uint64_t mib, const std::string& file, const std::string& snapshot) {
    return runProgram("ulimit -v " + std::to_string(mib << 10) + " && exec " +
                          std::string(kProgram),
                      file + " --headless --size 64x48 --snapshot " + snapshot);
}

// A JPEG 2000 image whose decode takes real memory, shown in processes that may map a little more
// than the least the program needs to show a small image: where the memory runs out, the program
// says so, never that the file is damaged, and it never aborts.
TEST(ViewProgram, MemoryThatRunsOutIsToldAsMemoryNeverAsDamage) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's allocator reserves more address space than the limits leave";
    TempDir dir;
    // Noise codes to about a byte a sample: its one tile holds 13 MB of coded data, which the
    // decode reads whole, whatever the level shown.
    fixtures::RawImage noise;
    std::mt19937 random(7);
    for (int c = 0; c < 3; ++c) {
        fixtures::RawImage::Component component{2000, 2000, 8, false, {}};
        component.samples.resize(2000 * 2000);
        for (std::int32_t& sample : component.samples)
            sample = std::int32_t(random() & 0xFF);
        noise.components.push_back(std::move(component));
    }
    const std::string large = dir.file("noise.jp2");
    ASSERT_TRUE(fixtures::opjCompress(noise, large, "-b 32,32"));
    const std::string small = dir.file("small.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(64, 48, 3, 8, false), small, ""));
    const std::string out = dir.file("out.png");

    // The least limit, to within 4 MiB, under which the small image shows.
    std::uint64_t low = 64, high = 2048;
    ASSERT_EQ(runWithin(high, small, out).exitCode, 0);
    while (high - low > 4) {
        const std::uint64_t middle = (low + high) / 2;
        (runWithin(middle, small, out).exitCode == 0 ? high : low) = middle;
    }
    int toldMemory = 0;
    for (std::uint64_t mib = high; mib <= high + 48; mib += 4) {
        SCOPED_TRACE(testing::Message() << mib << " MiB, " << high << " for the small image");
        const HostRun run = runWithin(mib, large, out);
        // Not ended by a signal (an abort), nor by the loader.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.printed;
        EXPECT_EQ(run.printed.find("damaged"), std::string::npos) << run.printed;
        if (run.exitCode == 1) {
            EXPECT_NE(run.printed.find("memory"), std::string::npos) << run.printed;
            ++toldMemory;
        }
    }
    // The limits reach decodes that ran out.
    EXPECT_GT(toldMemory, 0);
}

// A file the user may not read says so; root reads every file, so only others can see it.
TEST(ViewProgram, AFileThatMayNotBeReadSaysSo) {
    TempDir dir;
    const std::string file = dir.writeFile("locked.tif", {'I', 'I', 42, 0});
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // The program runs as an ordinary user, whom the permission stops as it does not stop root.
    const std::optional<int> result = fixtures::runUnprivileged([&] {
        const HostRun printed = runPrinting(file + " --headless --snapshot " + dir.file("out.png"));
        std::fprintf(stderr, "%s", printed.printed.c_str());
        if (printed.exitCode != 1)
            return 1;
        return printed.printed.find("the file may not be read (permission denied) (status "
                                    "52004)") == std::string::npos
                   ? 2
                   : 0;
    });
    if (!result)
        GTEST_SKIP() << "cannot run as an ordinary user here (fork or setresuid refused)";
    EXPECT_EQ(*result, 0) << "1: the exit status is not 1, 2: the words are missing (above)";
}

// The demo image: every level has the brightness of the full-resolution pixels it stands for, so
// zooming in shows detail arriving, not a jump in brightness.
TEST(SyntheticImage, EveryLevelIsAsBrightAsThePixelsItStandsFor) {
    const auto image = host::SlowSyntheticImage::create(16384, 16384, std::chrono::microseconds(0));
    const auto meanAt = [&](double magnification) {
        const auto side = std::uint32_t(2048 * magnification);
        PXIBandBuffer buffer(*image->pixelProps(), side, side);
        EXPECT_EQ(image->read(PXISceneRect(6144 * magnification, 6144 * magnification, side, side,
                                           magnification),
                              buffer),
                  Status::Ok);
        double sum = 0;
        for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
            for (std::uint32_t r = 0; r < side; ++r)
                for (std::uint32_t c = 0; c < side; ++c)
                    sum += buffer.rowData(b, r)[c];
        return sum / (double(side) * side * buffer.bandCount());
    };
    const double full = meanAt(1.0);
    for (const double magnification : {0.5, 0.25, 1.0 / 16, 1.0 / 32})
        EXPECT_NEAR(meanAt(magnification), full, 0.02 * full) << magnification;
}

// Window titles name a file by its name and a URL without its password.
TEST(DisplayName, FileNamesAndUrlsWithoutPasswords) {
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"/data/maps/terrain.wx4", "terrain.wx4"},
        {"terrain.tif", "terrain.tif"},
        {"relative/dir/scan.jp2", "scan.jp2"},
        {"http://ann:sesame@images.example/terrain.wx4?level=2",
         "http://ann@images.example/terrain.wx4?level=2"},
        {"jpip://images.example/terrain.jp2", "jpip://images.example/terrain.jp2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::displayName(c.source), c.shown) << c.source;
}

// Each format is recognised by its first bytes, whatever the file's name says.
TEST(ImageFileOpener, PicksTheReaderByTheFilesFirstBytes) {
    TempDir dir;
    const struct {
        const char* driver;
        const char* options;
        const char* name;
    } formats[] = {{"PNG", "", "a.img"},         {"JPEG", "", "b.img"},
                   {"BMP", "", "c.img"},         {"GTiff", "-co TILED=YES", "d.img"},
                   {"JP2OpenJPEG", "", "e.img"}, {"JP2OpenJPEG", "-co CODEC=J2K", "f.img"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.driver);
        const std::string path = dir.file(format.name);
        ASSERT_EQ(run({"gdal_translate -q -of", format.driver, format.options, "-srcwin 0 0 48 40",
                       kSample, path}),
                  0);
        StageRef<PXIImageStage> image;
        ASSERT_EQ(host::openImageFile(path, image), Status::Ok);
        EXPECT_EQ(image->width(), 48u);
        EXPECT_EQ(image->height(), 40u);
    }
    StageRef<PXIImageStage> none;
    EXPECT_EQ(host::openImageFile(dir.writeFile("x.png", {'G', 'I', 'F', '8', '9', 'a'}), none),
              Status::ImageFormatUnknown);
    EXPECT_EQ(host::openImageFile(dir.file("missing.png"), none), Status::ImageFormatUnknown);
}

} // namespace
} // namespace Parvix
