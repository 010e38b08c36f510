// Damaged files of every format the viewer program reads, shown as `tellura-view --headless
// --snapshot` shows them: per file a status (the open's, or that of the tiles that could not be
// read), or a picture that is what the file really holds, or both where a JPEG 2000 codestream is
// cut short: what its bytes hold, and the open's word that it is cut. Never a quiet success over
// tiles that failed, which shows black where the image should be.

#include "HostRun.h"
#include "core/PXStatus.h"
#include "host/ViewerSession.h"
#include "platform/jp2kit/BoxBytes.h"
#include "platform/jp2kit/CodestreamBytes.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/Ui.h"
#include "plugin/PluginSources.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/OpenJpegTools.h"
#include "testenc/ImageContainer.h"
#include "testenc/wx2/WX2FileWriter.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// What a person should get from a damaged file.
enum class Expect {
    // A status, from the open or from the tiles: the program exits 1 and says why.
    Status,
    // The whole image, as from the sound file: the damage is in what no reader needs.
    Whole,
    // No status; the top of the image as the sound file shows it, the rest as the decoder fills
    // it. A baseline JPEG decodes row by row and libjpeg takes a premature end as a warning.
    Top,
    // The open's status that the file is cut short, and the image shown all the same: what
    // OpenJPEG's own tool decodes of the same bytes when it may decode a partial codestream, as
    // the viewer's resilient decode does. A JPEG 2000 codestream is progressive: a cut leaves the
    // image at the quality of the packets before it.
    CutShort,
};

const char* nameOf(Expect expect) {
    switch (expect) {
    case Expect::Status:
        return "a status";
    case Expect::Whole:
        return "the whole image";
    case Expect::Top:
        return "the top of the image";
    case Expect::CutShort:
        return "cut short, and what OpenJPEG decodes";
    }
    return "?";
}

// A snapshot's pixels, row after row.
struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0;

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    std::vector<std::uint32_t> rows(int from, int to) const {
        return {pixels.begin() + std::ptrdiff_t(from) * width,
                pixels.begin() + std::ptrdiff_t(to) * width};
    }
};

struct Shown {
    int openStatus = 0;
    int loadFailure = 0;
    Picture picture;
};

// The file opened and settled in a headless session, as the program does it.
Shown show(const std::string& path, const std::string& snapshot) {
    Shown shown;
    const auto ui = platform::ui::makeUi(platform::ui::UiChoice::Headless);
    host::ViewerSession session(*ui, {320, 240});
    session.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(session.start(), 0);
    shown.openStatus = session.openFile(path);
    if (shown.openStatus != 0 && !session.controller().hasImage())
        return shown;
    EXPECT_TRUE(session.settle()) << path;
    shown.loadFailure = session.loadFailure();
    if (!session.writeSnapshot(snapshot).empty())
        return shown;
    shown.picture.pixels = pixelsOf(snapshot);
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> png(
        cairo_image_surface_create_from_png(snapshot.c_str()), &cairo_surface_destroy);
    shown.picture.width = cairo_image_surface_get_width(png.get());
    return shown;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

void put16le(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = std::uint8_t(value);
    bytes.at(at + 1) = std::uint8_t(value >> 8);
}

void put32le(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16le(bytes, at, value);
    put16le(bytes, at + 2, value >> 16);
}

void put32be(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + std::size_t(i)) = std::uint8_t(value >> (24 - 8 * i));
}

std::uint32_t get16le(const Bytes& bytes, std::size_t at) {
    return std::uint32_t(bytes.at(at)) | std::uint32_t(bytes.at(at + 1)) << 8;
}

std::uint32_t get32le(const Bytes& bytes, std::size_t at) {
    return get16le(bytes, at) | get16le(bytes, at + 2) << 16;
}

// A little-endian TIFF with one tag of its first directory set to `value` (a SHORT or a LONG).
Bytes withTiffTag(Bytes tiff, std::uint32_t tag, std::uint32_t value) {
    const std::size_t directory = get32le(tiff, 4);
    const std::uint32_t entries = get16le(tiff, directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * std::size_t(i);
        if (get16le(tiff, entry) != tag)
            continue;
        if (get16le(tiff, entry + 2) == 3)
            put16le(tiff, entry + 8, value);
        else
            put32le(tiff, entry + 8, value);
        return tiff;
    }
    ADD_FAILURE() << "no TIFF tag " << tag;
    return tiff;
}

// A PNG whose header claims another height, its checksum made right so that only the data
// contradicts it.
Bytes withPngHeight(Bytes png, std::uint32_t height) {
    // Signature (8), IHDR length and type (8), width (4), height (4).
    put32be(png, 20, height);
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
    put32be(png, 29, std::uint32_t(crc));
    return png;
}

// The first position of `marker` after the start; the file's size when there is none.
std::size_t find(const Bytes& bytes, const std::vector<std::uint8_t>& marker) {
    return std::size_t(std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) -
                       bytes.begin());
}

// Where the codestream's `count`-th tile-part ends: where the next one starts.
std::size_t tilePartEnd(const Bytes& codestream, int count) {
    return jp2kit_test::tilePartStarts(codestream).at(std::size_t(count));
}

Bytes trailed(Bytes bytes) {
    for (const char c : std::string("trailing bytes after the end"))
        bytes.push_back(std::uint8_t(c));
    return bytes;
}

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// What the JP2 header box of a file says around its codestream.
struct Jp2Header {
    std::uint32_t height = kHeight;
    std::uint32_t width = kWidth;
    std::uint16_t components = 3;
    std::uint8_t bitsPerComponent = 7; // 8 bits, unsigned
    // Components named by a component mapping box; none without one.
    std::vector<std::uint16_t> mapped;
    // The codestream box's length says "to the end of the file", so that a cut reaches the
    // codestream rather than the box layer.
    bool codestreamToEnd = false;
};

Bytes jp2File(const Bytes& codestream, const std::function<void(Jp2Header&)>& change = {}) {
    using namespace jp2kit_test;
    Jp2Header header;
    if (change)
        change(header);
    Bytes ihdr;
    put32(ihdr, header.height);
    put32(ihdr, header.width);
    put16(ihdr, header.components);
    ihdr.insert(ihdr.end(), {header.bitsPerComponent, 7, 0, 0});
    Bytes boxes = concat({box("ihdr", ihdr), box("colr", {1, 0, 0, 0, 0, 0, 16})}); // sRGB
    if (!header.mapped.empty()) {
        Bytes cmap;
        for (const std::uint16_t component : header.mapped) {
            put16(cmap, component);
            cmap.insert(cmap.end(), {0, 0}); // used directly
        }
        boxes = concat({boxes, box("cmap", cmap)});
    }
    return concat({box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}),
                   box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}),
                   box("jp2h", boxes), box("jp2c", codestream, header.codestreamToEnd ? 0 : -1)});
}

struct Case {
    std::string name;
    Bytes bytes;
    Expect expect;
    // The format's sound sample, which the damaged files after it are held to.
    bool sound = false;
    // What OpenJPEG's tool decodes for a file cut short, where not its own bytes.
    Bytes reference = {};
};

// Cuts at a quarter, half and three quarters of the file, and one byte short of its end (which
// `lastByte` expects: some formats end in bytes no reader needs).
void addCuts(std::vector<Case>& cases, const std::string& format, const Bytes& sound, Expect expect,
             Expect lastByte = Expect::Status) {
    for (const auto& [fraction, label] : {std::pair{0.25, "1/4"}, {0.5, "1/2"}, {0.75, "3/4"}})
        cases.push_back({format + " cut at " + label,
                         cut(sound, std::size_t(double(sound.size()) * fraction)), expect});
    cases.push_back({format + " one byte short", cut(sound, sound.size() - 1), lastByte});
}

// The codestream's last tile-part with a length of 0, "to the end of the codestream": raw, in a
// JP2 file whose codestream box runs to the end of the file too, and in one whose box has its
// length. Whole with the end marker, with bytes after it, or (its packets all there) with only the
// marker missing; cut short by 16 bytes, 300 bytes and by half, each held to what OpenJPEG's tool
// decodes of the same cut with its lengths kept. A box that claims more than the file holds is
// refused whatever its codestream.
void addLastPartToEnd(std::vector<Case>& cases, const std::string& format, const Bytes& sound) {
    const Bytes toEnd = jp2kit_test::lastTilePartToEnd(sound);
    EXPECT_NE(toEnd, sound) << format << ": no tile-part found";
    const std::string name = format + " whose last tile-part runs to the end";
    const auto inBox = [](const Bytes& codestream, bool boxToEnd) {
        return jp2File(codestream, [boxToEnd](Jp2Header& h) { h.codestreamToEnd = boxToEnd; });
    };
    cases.push_back({name, toEnd, Expect::Whole});
    cases.push_back({name + ", with bytes after its end marker", trailed(toEnd), Expect::Whole});
    cases.push_back(
        {name + ", without its end marker", cut(toEnd, toEnd.size() - 2), Expect::Whole});
    cases.push_back({"JP2 of the " + name + ", its box too", inBox(toEnd, true), Expect::Whole});
    cases.push_back({"JP2 of the " + name, inBox(toEnd, false), Expect::Whole});
    for (const auto& [label, less] : {std::pair{"by 16 bytes", std::size_t(16)},
                                      {"by 300 bytes", std::size_t(300)},
                                      {"by half", sound.size() / 2}}) {
        cases.push_back({name + ", cut " + label, cut(toEnd, toEnd.size() - less), Expect::CutShort,
                         false, cut(sound, sound.size() - less)});
        const Bytes boxed = inBox(toEnd, true);
        cases.push_back({"JP2 of the " + name + ", its box too, cut " + label,
                         cut(boxed, boxed.size() - less), Expect::CutShort, false,
                         cut(inBox(sound, true), boxed.size() - less)});
        const Bytes sized = inBox(toEnd, false);
        cases.push_back({"JP2 of the " + name + ", cut " + label, cut(sized, sized.size() - less),
                         Expect::Status});
    }
}

class HostileFiles : public testing::Test {
protected:
    fixtures::GdalFiles files;

    Bytes gdalFile(const std::string& name, const std::string& driver,
                   const std::vector<std::string>& options = {}) {
        fixtures::GdalPicture picture;
        picture.image = fixtures::syntheticSamples(kWidth, kHeight, 3, 1);
        return readBytes(files.make(name, driver, picture, options));
    }

    static Bytes wx2File() {
        testenc::WX2Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.bands = 3;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int b = 0; b < 3; ++b)
                    picture.samples.push_back(std::uint8_t((x * (b + 1) + y * (3 - b)) & 0xFF));
        return testenc::wx2EncodeFile(picture, testenc::WX2EncodeOptions{});
    }

    // Every format's sound sample first, then its damaged forms.
    std::vector<Case> cases() {
        std::vector<Case> all;
        const auto add = [&all](const std::string& format, const Bytes& sound) {
            all.push_back({format, sound, Expect::Whole, true});
        };

        // libtiff reads each strip whole: a strip that is cut or that no codec decodes fails.
        const Bytes tiff = gdalFile("a.tif", "GTiff", {"BLOCKYSIZE=16"});
        add("TIFF", tiff);
        addCuts(all, "TIFF", tiff, Expect::Status);
        all.push_back(
            {"TIFF of an unknown compression", withTiffTag(tiff, 259, 60000), Expect::Status});
        all.push_back(
            {"TIFF claiming twice its rows", withTiffTag(tiff, 257, 2 * kHeight), Expect::Status});
        all.push_back({"TIFF whose strip table lies past its end",
                       withTiffTag(tiff, 273, std::uint32_t(tiff.size()) + 4096), Expect::Status});

        const Bytes png = gdalFile("a.png", "PNG");
        add("PNG", png);
        // GDAL reads a PNG's rows as a tile asks for them: a tile past the cut fails. Its last
        // byte is the end chunk's checksum, which no reader needs.
        addCuts(all, "PNG", png, Expect::Status, Expect::Whole);
        all.push_back(
            {"PNG claiming twice its rows", withPngHeight(png, 2 * kHeight), Expect::Status});

        const Bytes bmp = gdalFile("a.bmp", "BMP");
        add("BMP", bmp);
        addCuts(all, "BMP", bmp, Expect::Status);
        Bytes taller = bmp;
        put32le(taller, 22, 2 * kHeight);
        all.push_back({"BMP claiming twice its rows", taller, Expect::Status});
        all.push_back({"BMP of 7 bits a pixel", withByte(bmp, 28, 7), Expect::Status});

        const Bytes jpeg = gdalFile("a.jpg", "JPEG");
        add("JPEG", jpeg);
        // The scan starts after the tables: a cut inside it leaves the rows before it.
        const std::size_t scan = find(jpeg, {0xFF, 0xDA});
        all.push_back({"JPEG cut in its tables", cut(jpeg, scan / 2), Expect::Status});
        all.push_back(
            {"JPEG cut at 3/4", cut(jpeg, scan + (jpeg.size() - scan) * 3 / 4), Expect::Top});
        all.push_back({"JPEG cut at 1/2", cut(jpeg, scan + (jpeg.size() - scan) / 2), Expect::Top});
        const std::size_t frame = find(jpeg, {0xFF, 0xC0});
        EXPECT_LT(frame, scan) << "GDAL wrote no baseline frame";
        all.push_back(
            {"JPEG of the lossless process", withByte(jpeg, frame + 1, 0xC3), Expect::Status});

        const Bytes codestream = gdalFile("a.j2k", "JP2OpenJPEG", {"CODEC=J2K"});
        add("J2K", codestream);
        // A raw codestream's tile-part that claims more than is left: cut within the first
        // packets, in the middle, and just before the end.
        for (const auto& [label, size] : {std::pair{"at 300 bytes", std::size_t(300)},
                                          {"at 1/8", codestream.size() / 8},
                                          {"at 1/2", codestream.size() / 2},
                                          {"16 bytes short", codestream.size() - 16}})
            all.push_back(
                {std::string("J2K cut ") + label, cut(codestream, size), Expect::CutShort});
        // All of its data there, only the end marker missing, which no decode needs (OpenJPEG and
        // GDAL refuse it all the same); and bytes after the end marker, which nothing reads.
        all.push_back(
            {"J2K without its end marker", cut(codestream, codestream.size() - 2), Expect::Whole});
        all.push_back({"J2K with bytes after its end marker", trailed(codestream), Expect::Whole});
        addLastPartToEnd(all, "J2K", codestream);
        // A tiled codestream cut between two tiles' tile-parts: the tiles after the cut are
        // missing whole.
        const Bytes tiled =
            gdalFile("t.j2k", "JP2OpenJPEG", {"CODEC=J2K", "BLOCKXSIZE=64", "BLOCKYSIZE=64"});
        add("tiled J2K", tiled);
        all.push_back(
            {"tiled J2K cut between tiles", cut(tiled, tilePartEnd(tiled, 5)), Expect::CutShort});
        all.push_back(
            {"tiled J2K without its end marker", cut(tiled, tiled.size() - 2), Expect::Whole});
        addLastPartToEnd(all, "tiled J2K", tiled);
        const Bytes jp2 = jp2File(codestream);
        add("JP2", jp2);
        // A box that claims more bytes than the file holds is refused.
        addCuts(all, "JP2", jp2, Expect::Status);
        const Bytes jp2ToEnd = jp2File(codestream, [](Jp2Header& h) { h.codestreamToEnd = true; });
        all.push_back({"JP2 cut in its codestream's image size",
                       cut(jp2ToEnd, jp2ToEnd.size() - codestream.size() + 20), Expect::Status});
        // Its last two bytes end the codestream; the decoder needs neither.
        addCuts(all, "JP2 whose codestream runs to the end", jp2ToEnd, Expect::CutShort,
                Expect::Whole);
        all.push_back({"JP2 whose header is wider than its codestream",
                       jp2File(codestream, [](Jp2Header& h) { h.width = kWidth + 1; }),
                       Expect::Status});
        all.push_back({"JP2 whose header is taller than its codestream",
                       jp2File(codestream, [](Jp2Header& h) { h.height = kHeight * 2; }),
                       Expect::Status});
        all.push_back({"JP2 whose header has another component count",
                       jp2File(codestream, [](Jp2Header& h) { h.components = 4; }),
                       Expect::Status});
        all.push_back({"JP2 whose header has another depth",
                       jp2File(codestream, [](Jp2Header& h) { h.bitsPerComponent = 11; }),
                       Expect::Status});
        all.push_back({"JP2 mapping a channel to a missing component",
                       jp2File(codestream,
                               [](Jp2Header& h) {
                                   h.mapped = {0, 1, 5};
                               }),
                       Expect::Status});
        all.push_back({"JP2 mapping its channels to its components",
                       jp2File(codestream,
                               [](Jp2Header& h) {
                                   h.mapped = {0, 1, 2};
                               }),
                       Expect::Whole});

        const Bytes wx2 = wx2File();
        add("WX2", wx2);
        addCuts(all, "WX2", wx2, Expect::Status);

        const Bytes wx3 = test::wavixContainer(testenc::kWX3Version, nullptr, kWidth, kHeight);
        add("WX3", wx3);
        addCuts(all, "WX3", wx3, Expect::Status);

        const Bytes wx4 = test::wavixContainer(testenc::kWX4Version, nullptr, kWidth, kHeight);
        add("WX4", wx4);
        addCuts(all, "WX4", wx4, Expect::Status);
        // Zero filling after the packets reads as empty packets, which hold nothing.
        Bytes padded = wx4;
        padded.resize(padded.size() + (std::size_t(3) << 20), 0);
        all.push_back({"WX4 followed by 3 MiB of zeros", padded, Expect::Whole});
        return all;
    }
};

// Where the sound file's picture shows the image: the pixels that are not the window's
// background, inclusive.
struct ImageArea {
    int left, top, right, bottom;
};

ImageArea imageArea(const Picture& sound) {
    const int height = int(sound.pixels.size()) / sound.width;
    ImageArea area{sound.width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < sound.width; ++x)
            if (sound.at(x, y) != sound.pixels.front()) {
                area.left = std::min(area.left, x);
                area.right = std::max(area.right, x);
                area.top = std::min(area.top, y);
                area.bottom = std::max(area.bottom, y);
            }
    return area;
}

// The top eighth of the image as the sound file shows it, and not all of it.
void expectTopOfImage(const Picture& shown, const Picture& sound) {
    const ImageArea area = imageArea(sound);
    ASSERT_LT(area.top, area.bottom);
    const int eighth = area.top + (area.bottom - area.top) / 8;
    EXPECT_TRUE(shown.rows(area.top, eighth) == sound.rows(area.top, eighth))
        << "the top of the image differs";
    EXPECT_FALSE(shown.pixels == sound.pixels) << "a cut file shows all of the image";
}

// The image area holds, at magnification 1, what opj_decompress decodes of the file (named by
// its kind, which is all the tool goes by), partial codestreams allowed.
void expectOpenJpegPicture(const std::string& path, const Picture& shown, const Picture& sound) {
    const ImageArea area = imageArea(sound);
    ASSERT_EQ(area.right - area.left + 1, kWidth) << "the view is not at magnification 1";
    ASSERT_EQ(area.bottom - area.top + 1, kHeight) << "the view is not at magnification 1";
    const std::optional<fixtures::RawImage> decoded =
        fixtures::opjDecompress(path, "-allow-partial");
    ASSERT_TRUE(decoded && decoded->components.size() == 3) << "opj_decompress refuses the file";
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t want = 0;
            for (const fixtures::RawImage::Component& component : decoded->components)
                want = want << 8 | std::uint32_t(component.samples[std::size_t(y * kWidth + x)]);
            if (shown.at(area.left + x, area.top + y) != want && ++mismatches <= 3)
                ADD_FAILURE() << "at (" << x << ", " << y << ")";
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(shown.pixels == sound.pixels) << "a cut file shows all of the image";
}

TEST_F(HostileFiles, EachGivesAStatusOrWhatTheFileHolds) {
    Picture sound;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name + ", expecting " + nameOf(c.expect));
        ASSERT_FALSE(c.bytes.empty());
        const std::string path = files.dir().writeFile("damaged", c.bytes);
        const Shown shown = show(path, files.path("view.png"));
        const bool status = shown.openStatus != 0 || shown.loadFailure != 0;
        if (c.expect == Expect::CutShort)
            EXPECT_TRUE(shown.openStatus == Status::JP2NotJpeg2000 && shown.loadFailure == 0)
                << "open " << shown.openStatus << ", tiles " << shown.loadFailure;
        else
            EXPECT_EQ(status, c.expect == Expect::Status)
                << "open " << shown.openStatus << ", tiles " << shown.loadFailure;
        if (c.expect == Expect::Status || (status && c.expect != Expect::CutShort))
            continue;
        ASSERT_FALSE(shown.picture.pixels.empty());
        if (c.sound) {
            sound = shown.picture;
            EXPECT_GT(colours(sound.pixels), 50u) << "the sound file shows no image";
            continue;
        }
        ASSERT_EQ(shown.picture.pixels.size(), sound.pixels.size());
        if (c.expect == Expect::Whole)
            EXPECT_TRUE(shown.picture.pixels == sound.pixels);
        else if (c.expect == Expect::Top)
            expectTopOfImage(shown.picture, sound);
        else if (c.expect == Expect::CutShort)
        // The tool knows a file's kind by its name only.
        {
            const Bytes& reference = c.reference.empty() ? c.bytes : c.reference;
            expectOpenJpegPicture(
                files.dir().writeFile(reference[0] == 0xFF ? "damaged.j2k" : "damaged.jp2",
                                      reference),
                shown.picture, sound);
        }
    }
}

// The window says it too, once however many tiles failed: a message over the windows (recorded by
// the headless back end, shown as a dialog by GTK's).
TEST(LoadFailureMessage, ShowsOnceOverTheWindows) {
    fixtures::GdalFiles files;
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(900, 600, 3, 1);
    const Bytes png = readBytes(files.make("large.png", "PNG", picture));
    const std::string path = files.dir().writeFile("cut.png", cut(png, png.size() / 4));

    const auto ui = platform::ui::makeUi(platform::ui::UiChoice::Headless);
    host::ViewerSession session(*ui, {480, 360});
    session.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_EQ(session.start(), 0);
    ASSERT_EQ(session.openFile(path), 0);
    ASSERT_TRUE(session.settle());
    EXPECT_NE(session.loadFailure(), 0);
    EXPECT_GT(session.failedLoads(), 1);
    int messages = 0;
    const auto* headless = dynamic_cast<const platform::ui::HeadlessUi*>(ui.get());
    ASSERT_NE(headless, nullptr);
    for (const platform::ui::DialogRecord& record : headless->dialogRecords())
        for (const std::string& text : record.texts)
            if (record.message && text.find("could not be read") != std::string::npos)
                ++messages;
    EXPECT_EQ(messages, 1);
}

} // namespace
} // namespace Parvix
