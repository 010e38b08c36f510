// The range a WX3 or WX4 image is shown over where its header's range could hold none of its
// samples: a float image's (code 13), and a 8- or 16-bit image's whose range is narrower than its
// type. A range that holds some of the samples the coarsest level decodes to stays, however
// narrow (it stretches the contrast on purpose); one that holds none of them, or a float range
// of no two integers, gives way to those samples' own range, which is no longer clamped to; an
// unsigned byte image's -1 to 0 is no range of its type, and the type's serves. Each row is read
// as a file, as a locked file given its password, streamed from the test server, and streamed
// locked: the dynamic range the reader reports, and the display bytes of its lowest and highest
// samples through the display's dynamic range filter.

#include "StreamedImage.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "support/fixtures/TempDir.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/reader/WvxletImageReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 72;
constexpr const char* kPassword = "sesame";

// What the display must make of a row.
enum class Shown {
    // The header's range as it claims it.
    Claimed,
    // The samples' own range: within theirs, most of it (the coarsest level smooths them).
    Own,
    // The type's full range: an unsigned byte shows as itself.
    Type,
};

struct Row {
    const char* name;
    std::uint8_t sampleCode;
    std::int32_t low, high; // the samples
    std::pair<std::int32_t, std::int32_t> claim;
    Shown shown;
};

// -1 to 0, as `--claim-range 4294967295,0` writes it.
constexpr std::pair<std::int32_t, std::int32_t> kMinusOneToZero{-1, 0};

const Row kRows[] = {
    {"float heights 1000 to 1996, a range of no two integers", 13, 1000, 1996, {0, 0}, Shown::Own},
    {"float heights 1000 to 1996, -1 to 0", 13, 1000, 1996, kMinusOneToZero, Shown::Own},
    {"float heights 1000 to 1996, a range far above them",
     13,
     1000,
     1996,
     {50000, 60000},
     Shown::Own},
    {"float heights 1000 to 1996 with their range", 13, 1000, 1996, {1000, 1996}, Shown::Claimed},
    {"negative float heights -500 to 700, -1 to 0 among them", 13, -500, 700, kMinusOneToZero,
     Shown::Claimed},
    {"signed bytes 10 to 120, -1 to 0", 6, 10, 120, kMinusOneToZero, Shown::Own},
    {"signed bytes -100 to 100, -1 to 0 among them", 6, -100, 100, kMinusOneToZero, Shown::Claimed},
    {"signed 16 bits 1000 to 5000, -1 to 0", 8, 1000, 5000, kMinusOneToZero, Shown::Own},
    {"signed 16 bits -3000 to 3000 with their range",
     8,
     -3000,
     3000,
     {-3000, 3000},
     Shown::Claimed},
    {"unsigned 16 bits 0 to 4095 with their range", 7, 0, 4095, {0, 4095}, Shown::Claimed},
    {"unsigned bytes 10 to 200, -1 to 0", 5, 10, 200, kMinusOneToZero, Shown::Type},
};

enum class Route { File, LockedFile, Streamed, StreamedLocked };
const Route kRoutes[] = {Route::File, Route::LockedFile, Route::Streamed, Route::StreamedLocked};

const char* nameOf(Route route) {
    switch (route) {
    case Route::File:
        return "file";
    case Route::LockedFile:
        return "locked file";
    case Route::Streamed:
        return "streamed";
    default:
        return "streamed, locked";
    }
}

bool locked(Route route) {
    return route == Route::LockedFile || route == Route::StreamedLocked;
}

testenc::SourceImage samplesOf(const Row& row) {
    return testenc::generatedImage(kWidth, kHeight, 1, 5, row.low, row.high);
}

testenc::ContainerImage encodedRow(const Row& row, Route route) {
    testenc::EncodeOptions o = streamtest::options(2, 16);
    o.sampleCode = row.sampleCode;
    o.claimedRange = row.claim;
    if (locked(route))
        streamtest::lockWithPassword(o, kPassword);
    return {testenc::encodeImage(samplesOf(row), o), std::nullopt, std::nullopt};
}

// The stage's whole image at 1:1 through the display's range filter onto bytes, with the
// range the stage reported; empty bytes when a read failed.
struct Display {
    double minimum = 0;
    double maximum = 0;
    bool ranged = false;
    std::vector<std::uint8_t> bytes;
};

Display displayOf(PXIImageStage& stage) {
    Display out;
    if (stage.minDynamicRange() && stage.maxDynamicRange()) {
        out.ranged = true;
        out.minimum = stage.minDynamicRange()->sample(0).valueAsDouble();
        out.maximum = stage.maxDynamicRange()->sample(0).valueAsDouble();
    }
    auto filter = StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
    EXPECT_EQ(filter->initialize(&stage, nullptr, nullptr, PXSampleTypeUInt8), Status::Ok);
    const streamtest::Pixels pixels =
        streamtest::readScene(*filter, PXISceneRect(0, 0, kWidth, kHeight, 1.0), 16);
    EXPECT_EQ(pixels.status, Status::Ok);
    if (pixels.status == Status::Ok && !pixels.bands.empty())
        out.bytes = pixels.bands[0];
    return out;
}

Display shownByFile(const Row& row, Route route) {
    const fixtures::TempDir dir;
    testserver::TestServer server({encodedRow(row, route)}, {});
    const std::string path = dir.writeFile("image.wx4", server.containerFile());
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    EXPECT_EQ(reader->openFile(PXFilePath(path.c_str(), PXPathUtf8), false, 1, 3), Status::Ok);
    if (locked(route)) {
        EXPECT_TRUE(reader->isLocked());
        EXPECT_EQ(reader->setPassword(kPassword), Status::Ok);
    }
    return displayOf(*reader);
}

Display shownStreamed(const Row& row, Route route) {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server({encodedRow(row, route)}, {});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    EXPECT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    if (!reader)
        return {};
    if (locked(route)) {
        EXPECT_EQ(reader->setPassword(kPassword), Status::Ok);
    }
    // The picture at full detail, as a view downloads it after the range was set.
    const PXISceneRect whole(0, 0, kWidth, kHeight, 1.0);
    for (int round = 0; round < 64; ++round) {
        bool best = false;
        EXPECT_EQ(downloader.isBestQuality(whole, best), Status::Ok);
        bool got = false;
        if (best || downloader.downloadScene(whole, got) != Status::Ok || !got)
            break;
    }
    return displayOf(*reader);
}

class WavixSampleRange : public testing::TestWithParam<Route> {};

TEST_P(WavixSampleRange, AHeaderRangeThatHoldsNoSampleGivesWayToTheSamplesOwn) {
    const Route route = GetParam();
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(nameOf(route)) + ": " + row.name);
        const Display shown = route == Route::File || route == Route::LockedFile
                                  ? shownByFile(row, route)
                                  : shownStreamed(row, route);
        ASSERT_EQ(shown.bytes.size(), std::size_t(kWidth) * kHeight);
        const testenc::SourceImage image = samplesOf(row);
        const std::vector<std::int32_t>& s = image.bands[0].samples;
        const auto lowest = std::size_t(std::min_element(s.begin(), s.end()) - s.begin());
        const auto highest = std::size_t(std::max_element(s.begin(), s.end()) - s.begin());
        const std::size_t levels = std::set(shown.bytes.begin(), shown.bytes.end()).size();
        // A sample as the display maps the claim onto bytes, to within its float rounding.
        const auto claimed = [&](std::int32_t v) {
            const double byte = std::floor(
                255.0 * (v - row.claim.first) / (row.claim.second - row.claim.first) + 0.5);
            return std::clamp(byte, 0.0, 255.0);
        };
        switch (row.shown) {
        case Shown::Claimed:
            EXPECT_TRUE(shown.ranged);
            EXPECT_EQ(shown.minimum, row.claim.first);
            EXPECT_EQ(shown.maximum, row.claim.second);
            EXPECT_NEAR(shown.bytes[lowest], claimed(s[lowest]), 1.0);
            EXPECT_NEAR(shown.bytes[highest], claimed(s[highest]), 1.0);
            break;
        case Shown::Own:
            EXPECT_TRUE(shown.ranged);
            EXPECT_GE(shown.minimum, s[lowest]);
            EXPECT_LE(shown.maximum, s[highest]);
            EXPECT_GT(shown.maximum - shown.minimum, (s[highest] - s[lowest]) / 2);
            EXPECT_EQ(shown.bytes[lowest], 0);
            EXPECT_EQ(shown.bytes[highest], 255);
            EXPECT_GT(levels, 30u) << "grey levels";
            break;
        case Shown::Type:
            EXPECT_EQ(shown.bytes[lowest], s[lowest]);
            EXPECT_EQ(shown.bytes[highest], s[highest]);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, WavixSampleRange, testing::ValuesIn(kRoutes),
                         [](const testing::TestParamInfo<Route>& info) {
                             std::string name = nameOf(info.param);
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return c == ' ' || c == ','; }, '_');
                             return name;
                         });

} // namespace
} // namespace Parvix
