#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/LimitedSeekStream.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/ThrottledStream.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOSubStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::TempDir;

// Coordinates that no world file of the tests holds, with a WKT.
PXIGeoCoordinates marked() {
    return PXIGeoCoordinates(7, 8, 9, 10, 11, 12, "LOCAL_CS[\"kept\"]");
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

std::string readText(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[512];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, got);
        std::fclose(file);
    }
    return text;
}

void expectValues(const PXIGeoCoordinates& geo, const double (&adbecf)[6]) {
    EXPECT_EQ(geo.xResolution(), adbecf[0]);
    EXPECT_EQ(geo.yRotation(), adbecf[1]);
    EXPECT_EQ(geo.xRotation(), adbecf[2]);
    EXPECT_EQ(geo.yResolution(), adbecf[3]);
    EXPECT_EQ(geo.x(), adbecf[4]);
    EXPECT_EQ(geo.y(), adbecf[5]);
}

void expectUnchanged(const PXIGeoCoordinates& geo) {
    EXPECT_EQ(geo, marked());
}

TEST(WorldFileRead, Texts) {
    struct Case {
        std::string_view text;
        int status;
        double adbecf[6];
    };
    const double inf = HUGE_VAL;
    const Case cases[] = {
        {"1 0 0 -1 100 200", 0, {1, 0, 0, -1, 100, 200}},
        {"0.5\r\n0\r\n0\r\n-0.5\r\n500000.25\r\n4100000.75\r\n",
         0,
         {0.5, 0, 0, -0.5, 500000.25, 4100000.75}},
        {"1\n0\n0\n-1\n100\n200\n999\n", 0, {1, 0, 0, -1, 100, 200}},
        {"\t+1.5\v.5 5. 1e2\f-0x1p3 -2.5E-1trailing", 0, {1.5, 0.5, 5, 100, -8, -0.25}},
        {"1e400 -1e400 1e-400 0 0 0", 0, {inf, -inf, 0, 0, 0, 0}},
        {"1\n0\n0\n-1\n100\n", Status::WorldFileNotRead, {}},
        {"1 0 0 -1 100 abc", Status::WorldFileNotRead, {}},
        // A file written in a decimal-comma locale is not read as other numbers.
        {"1,5\n0\n0\n-1,5\n100\n200\n", Status::WorldFileNotRead, {}},
        {std::string_view("1 0 0\0 -1 100 200", 17), Status::WorldFileNotRead, {}},
        {"1 0 0 -1 100 +-200", Status::WorldFileNotRead, {}},
        // Texts that only begin a number are none, as "%lf" reads them.
        {"1 2 3 4 5 infinit", Status::WorldFileNotRead, {}},
        {"1 2 3 4 5 0x", Status::WorldFileNotRead, {}},
        {"1 2 3 4 5 1e+", Status::WorldFileNotRead, {}},
        {"1 2 3 4 5 0x1p", Status::WorldFileNotRead, {}},
        {"INF 2 3 4 5 -infinity", 0, {inf, 2, 3, 4, 5, -inf}},
        {"", Status::WorldFileNotRead, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        PXIGeoCoordinates geo = marked();
        auto stream = fixtures::memoryStreamWith(bytesOf(c.text));
        ASSERT_EQ(geo.readWorldFile(*stream), c.status);
        if (c.status != 0) {
            expectUnchanged(geo);
            continue;
        }
        expectValues(geo, c.adbecf);
        EXPECT_STREQ(geo.wkt(), "LOCAL_CS[\"kept\"]");
    }
}

// A stream that claims a size and counts what is read from it.
class SizedStream : public PXIOStreamInf {
public:
    explicit SizedStream(std::int64_t size) : m_size(size) {}
    bool atEnd() override { return false; }
    bool isOpened() override { return true; }
    int open() override { return 0; }
    int close() override { return 0; }
    std::uint32_t read(void*, std::uint32_t) override {
        ++reads;
        return 0;
    }
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    int seek(std::int64_t offset, int origin) override {
        if (m_size < 0)
            return 1;
        m_position = origin == PXSeekEnd ? m_size + offset : offset;
        return 0;
    }
    std::int64_t tell() override { return m_size < 0 ? -1 : m_position; }
    std::unique_ptr<PXIOStreamInf> clone() override { return nullptr; }
    int lastError() override { return 0; }
    const char* uri() override { return "test://sized"; }

    int reads = 0;

private:
    std::int64_t m_size;
    std::int64_t m_position = 0;
};

TEST(WorldFileRead, StreamsThatCannotBeRead) {
    // Unknown size is not read at all; 2 GiB and ten bytes are read from their start only, once.
    struct Case {
        std::int64_t size;
        int reads;
    };
    for (const Case c : {Case{-1, 0}, Case{std::int64_t(1) << 31, 1}, Case{10, 1}}) {
        SCOPED_TRACE(c.size);
        SizedStream stream(c.size);
        PXIGeoCoordinates geo = marked();
        EXPECT_EQ(geo.readWorldFile(stream), Status::WorldFileNotRead);
        EXPECT_EQ(stream.reads, c.reads);
        expectUnchanged(geo);
    }

    // A read cut short answers the stream's error, or 50006 when it reports none.
    const Bytes text = bytesOf("1 0 0 -1 100 200\n");
    for (const int error : {5, 0}) {
        auto inner = fixtures::memoryStreamWith(text);
        fixtures::ThrottledStream cut(*inner, 8, 0, error);
        PXIGeoCoordinates geo = marked();
        EXPECT_EQ(geo.readWorldFile(cut), error != 0 ? error : Status::WorldFileNotRead);
        expectUnchanged(geo);
    }
}

TEST(WorldFileRead, AClaimedWindowCostsOnlyTheBytesThatArrive) {
    // A damaged container's length gives a 2 GiB window over a 17-byte world file.
    const Bytes text = bytesOf("1 0 0 -1 100 200\n");
    struct Case {
        std::int64_t end;
        int status;
    };
    for (const Case c : {Case{(std::int64_t(1) << 31) - 2, Status::Failure},
                         Case{std::int64_t(text.size()), Status::Ok}}) {
        SCOPED_TRACE(c.end);
        fixtures::LimitedSeekStream parent(fixtures::memoryStreamWith(text),
                                           fixtures::LimitedSeekStream::Limit::NoEnd);
        PXIOSubStream window;
        ASSERT_EQ(window.setUp(parent, 0, c.end), Status::Ok);
        ASSERT_EQ(window.open(), Status::Ok);
        PXIGeoCoordinates geo = marked();
        fixtures::resetAllocationProbe();
        EXPECT_EQ(geo.readWorldFile(window), c.status);
        EXPECT_LT(fixtures::largestAllocation(), 64u * 1024) << "memory beyond the stream's bytes";
        if (c.status != Status::Ok)
            expectUnchanged(geo);
        else
            EXPECT_EQ(geo.x(), 100.0);
    }
}

TEST(WorldFileWrite, FormatAndRoundTrip) {
    TempDir dir;
    const std::string file = dir.file("plain.wld");
    const PXIGeoCoordinates unit(100, 200, 1, -1, 0, 0, "LOCAL_CS[\"x\"]");
    ASSERT_EQ(unit.writeWorldFile(pathOf(file), false), 0);
    EXPECT_EQ(readText(file), "1.000000000000000\n0.000000000000000\n0.000000000000000\n"
                              "-1.000000000000000\n100.000000000000000\n200.000000000000000\n");

    // Values with more than fifteen decimals come back rounded to fifteen, as "%.15f" of the
    // runtime library rounds them; the WKT is not written and a read keeps the one there was.
    const double values[] = {0.1234567890123456789, -2.5e-16,           1e-20,
                             -0.3333333333333333,   123456789.98765432, -4100000.000000000000123};
    PXIGeoCoordinates fine(values[4], values[5], values[0], values[3], values[2], values[1]);
    fine.setWKT("PROJCS[\"written\"]");
    ASSERT_EQ(fine.writeWorldFile(pathOf(file), false), 0);
    EXPECT_EQ(readText(file).find("PROJCS"), std::string::npos);
    bool found = false;
    PXIGeoCoordinates back = marked();
    ASSERT_EQ(back.readWorldFileFor(pathOf(file), false, found), 0);
    EXPECT_TRUE(found);
    double rounded[6];
    for (int i = 0; i < 6; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15f", values[i]);
        rounded[i] = std::strtod(text, nullptr);
    }
    expectValues(back, rounded);
    EXPECT_STREQ(back.wkt(), "LOCAL_CS[\"kept\"]");
}

TEST(WorldFileWrite, ExtensionRule) {
    TempDir dir;
    const PXIGeoCoordinates geo(1, 2, 3, 4, 5, 6);
    struct Case {
        const char* image;
        const char* worldFile;
    };
    const Case cases[] = {
        {"image.TIF", "image.TFW"}, {"image.Tif", "image.Tfw"}, {"image.jpeg", "image.jgw"},
        {"image.j2k", "image.jkw"}, {"image.j", "image.xxx"},   {"noext", "noext.xxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = dir.file(c.image);
        ASSERT_EQ(geo.writeWorldFile(pathOf(image), true), 0);
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.worldFile)));
        bool found = false;
        PXIGeoCoordinates back = marked();
        ASSERT_EQ(back.readWorldFileFor(pathOf(image), true, found), 0);
        EXPECT_TRUE(found);
        EXPECT_EQ(back.x(), 1);
        EXPECT_EQ(back.yRotation(), 6);
    }
    // Only the one name is looked for: image.TIF has image.TFW, not image.tfw.
    std::filesystem::remove(dir.file("image.TFW"));
    dir.writeFile("image.tfw", bytesOf("1 0 0 -1 0 0"));
    bool found = true;
    PXIGeoCoordinates geoOfMissing = marked();
    EXPECT_EQ(geoOfMissing.readWorldFileFor(pathOf(dir.file("image.TIF")), true, found), 0);
    EXPECT_FALSE(found);
    expectUnchanged(geoOfMissing);
}

TEST(WorldFileWrite, FailuresLeaveWhatWasThere) {
    TempDir dir;
    const PXIGeoCoordinates geo(1, 2, 3, 4, 5, 6);

    // An image whose extension is its own world-file extension: the image is never
    // overwritten, and it is not read as its world file.
    const std::string image = dir.writeFile("odd.tww", bytesOf("image bytes"));
    EXPECT_EQ(geo.writeWorldFile(pathOf(image), true), Status::WorldFileNotWritten);
    EXPECT_EQ(readText(image), "image bytes");
    bool found = true;
    PXIGeoCoordinates back = marked();
    EXPECT_EQ(back.readWorldFileFor(pathOf(image), true, found), 0);
    EXPECT_FALSE(found);

    // A target that cannot be replaced keeps what it is, and no temporary file stays.
    std::filesystem::create_directory(dir.file("folder.tfw"));
    EXPECT_EQ(geo.writeWorldFile(pathOf(dir.file("folder.tif")), true),
              Status::WorldFileNotWritten);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.tfw")));
    // A folder in the world file's place is no world file: it is told as what stands there,
    // and nothing is read.
    EXPECT_EQ(back.readWorldFileFor(pathOf(dir.file("folder.tif")), true, found),
              Status::FileIsFolder);
    EXPECT_FALSE(found);
    expectUnchanged(back);

    EXPECT_EQ(geo.writeWorldFile(pathOf(dir.file("missing/a.tif")), true),
              Status::WorldFileNotWritten);
    EXPECT_EQ(geo.writeWorldFile(PXFilePath(), true), Status::WorldFileNotWritten);

    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2); // odd.tww and the folder
}

} // namespace
} // namespace Parvix
