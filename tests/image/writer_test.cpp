/*
 * Tests PXIGeoFileImageWriter, which drives a stage (an image reader) strip by strip into a
 * subclass's writeStrip and handles the output file or stream, the world file, progress,
 * interruption and cleanup after failure. The calls go in this order: initialize with a stage,
 * optionally setStripHeight, set an output file or stream, optionally setWriteWorldFile, then
 * write(scene). The base calls writeStrip for each strip, then writeEnd, and the tests expect
 * abortWrite after any failure and never after success. RawWriter writes to the base's output
 * stream, while PathWriter opens the output path on its own. A further test covers
 * PXIWriterStripBuffer's growth and its refusal of oversized requests.
 */
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/writer/PXIGeoFileImageWriter.h"
#include "image/writer/PXIWriterStripBuffer.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::InterruptFrom;
using fixtures::ProgressLog;
using fixtures::SyntheticStage;
using fixtures::TempDir;

// Writes each strip as it comes to its output stream: every row of band 0, then of band 1, ...
// Records the strips and the calls of the base's hooks.
class RawWriter : public PXIGeoFileImageWriter {
public:
    // With false, setOutputStream is refused, as the Outputs test shows.
    explicit RawWriter(bool canWriteStreams = true) : PXIGeoFileImageWriter(canWriteStreams) {}

    int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override {
        scenes.push_back(stripScene);
        Bytes bytes;
        for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
            // Converting to size_t before multiplying keeps width times sample size from wrapping
            // in 32 bits.
            const std::size_t rowBytes = std::size_t(strip.width()) * strip.sampleBytes(band);
            for (std::uint32_t row = 0; row < strip.height(); ++row) {
                const std::uint8_t* data = strip.rowData(band, row);
                bytes.insert(bytes.end(), data, data + rowBytes);
            }
        }
        strips.push_back(bytes);
        // A null stream or a short write fails the strip, and the base then fails the whole write.
        PXIOStreamInf* out = outputStream();
        if (!out || out->write(bytes.data(), std::uint32_t(bytes.size())) != bytes.size())
            return Status::Failure;
        // The bytes of the failing strip have already reached the stream, and strips.size()
        // includes this strip.
        return int(strips.size()) == failAtStrip ? Status::Failure : Status::Ok;
    }
    // A finish of the subclass's own that fails hands nothing to the base.
    int writeEnd() override {
        ++writeEndCalls;
        // A nonzero failEnd is returned without calling the base's writeEnd, so the base never
        // finishes the save.
        return failEnd != 0 ? failEnd : PXIGeoFileImageWriter::writeEnd();
    }
    int abortWrite() override {
        ++abortCalls;
        return PXIGeoFileImageWriter::abortWrite();
    }

    std::vector<PXISceneRect> scenes;
    std::vector<Bytes> strips;
    int failAtStrip = 0; // 1-based; 0 never
    int failEnd = 0;
    int writeEndCalls = 0;
    int abortCalls = 0;
};

// Builds a one-band grey synthetic stage georeferenced with its origin at (1000, 2000), pixels 2
// units wide and −2 units high, no rotation and an empty LOCAL_CS WKT.
StageRef<SyntheticStage> greyStage(std::uint32_t width, std::uint32_t height) {
    SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    options.scheme = PXColorSchemeGray;
    options.bands = 1;
    auto stage = SyntheticStage::create(options);
    // EXPECT is used because ASSERT cannot return from a function that returns a value.
    EXPECT_EQ(stage->setGeoCoordinates(PXIGeoCoordinates(1000, 2000, 2, -2, 0, 0, "LOCAL_CS[]")),
              0);
    return stage;
}

// The bytes a grey stage gives for a scene at magnification 1.
Bytes expectedBytes(int x0, int y0, int columns, int rows) {
    // Rows follow one another, one byte per pixel.
    Bytes bytes;
    for (int y = y0; y < y0 + rows; ++y) {
        for (int x = x0; x < x0 + columns; ++x)
            bytes.push_back(std::uint8_t(SyntheticStage::value(x, y, 0, 0)));
    }
    return bytes;
}

Bytes fileBytes(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        int c = 0;
        // A file that cannot be opened yields no bytes.
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(std::uint8_t(c));
        std::fclose(file);
    }
    return bytes;
}

std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    // Lists only the top level of the directory, which lets the tests prove that no temporary file
    // remains.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

TEST(ImageWriter, WritesStripsAndWorldFile) {
    TempDir dir;
    auto stage = greyStage(40, 150);
    RawWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    // 16 is the stage's own strip height, which the writer reports until one is set.
    EXPECT_EQ(writer.stripHeight(), 16); // the stage's until set
    ASSERT_EQ(writer.setStripHeight(64), 0);
    // The writer passes its strip height on to the stage.
    EXPECT_EQ(stage->stripHeight(), 64);
    // An earlier save is replaced, image and world file alike.
    const std::string output = dir.writeFile("OUT.TIF", Bytes{'o', 'l', 'd'});
    dir.writeFile("OUT.TFW", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(writer.setOutputFile(pathOf(output)), 0);
    writer.setWriteWorldFile(true);

    // The 130 rows at 64 rows per strip give strips of 64, 64 and 2 rows, starting at y = 10, 74
    // and 138.
    ASSERT_EQ(writer.write(PXISceneRect(4, 10, 30, 130, 1.0)), 0);
    ASSERT_EQ(writer.scenes.size(), 3u);
    const double heights[] = {64, 64, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(writer.scenes[k], PXISceneRect(4, 10 + 64.0 * k, 30, heights[k], 1.0));
    }
    EXPECT_EQ(writer.writeEndCalls, 1);
    EXPECT_EQ(writer.abortCalls, 0);
    EXPECT_EQ(fileBytes(output), expectedBytes(4, 10, 30, 130));

    // The world file of the scene's corner pixel, next to the output, named by its extension.
    EXPECT_EQ(entries(dir), (std::set<std::string>{"OUT.TIF", "OUT.TFW"}));
    PXIGeoCoordinates written;
    bool found = false;
    ASSERT_EQ(written.readWorldFileFor(pathOf(output), true, found), 0);
    ASSERT_TRUE(found);
    // The world file describes the scene's corner pixel: x = 1000 + 4·2 = 1008 and y = 2000 +
    // 10·(−2) = 1980.
    EXPECT_EQ(written, PXIGeoCoordinates(1008, 1980, 2, -2, 0, 0));
}

TEST(ImageWriter, ProgressOfThreeEqualStrips) {
    TempDir dir;
    auto stage = greyStage(10, 192);
    RawWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writer.setStripHeight(64), 0);
    ASSERT_EQ(writer.setOutputFile(pathOf(dir.file("p.raw"))), 0);
    ProgressLog progress;
    writer.setProgressDelegate(&progress);
    ASSERT_EQ(writer.write(PXISceneRect(0, 0, 10, 192, 1.0)), 0);
    // The 192 rows make three strips of 64, and the log holds two zeros followed by one third per
    // finished strip, ending at 1.
    ASSERT_EQ(progress.values.size(), 5u);
    const float expected[] = {0.0f, 0.0f, 1.0f / 3, 2.0f / 3, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(progress.values[i], expected[i]) << i;
}

TEST(ImageWriter, SceneWithoutStrips) {
    TempDir dir;
    auto stage = greyStage(10, 10);
    RawWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writer.setOutputFile(pathOf(dir.file("empty.raw"))), 0);
    ProgressLog progress;
    writer.setProgressDelegate(&progress);
    // A zero-height scene calls writeStrip for no strip, yet ends the decode and the write once
    // each and leaves an empty output file.
    ASSERT_EQ(writer.write(PXISceneRect(0, 0, 10, 0, 1.0)), 0);
    EXPECT_TRUE(writer.scenes.empty());
    EXPECT_EQ(stage->decodeEndCalls(), 1);
    EXPECT_EQ(progress.values, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(writer.writeEndCalls, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.raw")));
}

// A save that fails at any point leaves the image and the world file of an earlier save byte for
// byte, or no image where there was none, and no temporary file.
TEST(ImageWriter, FailedSavesLeaveTheEarlierSave) {
    // A size limit of zero means the case runs without any FileSizeLimit.
    constexpr std::uint64_t kNoLimit = 0;
    struct Case {
        const char* name;
        int status;
        std::function<void(SyntheticStage&, RawWriter&, InterruptFrom&)> arrange;
        int strips; // strips handed to writeStrip
        // Files may not grow beyond this many bytes during the write: the image is 60 bytes,
        // which stdio hands to the disk only when the file is closed; the world file over 600.
        std::uint64_t sizeLimit;
    };
    // Printed with fifteen decimals, the origins 1e300 and −1e300 take over 300 characters each.
    // The world file therefore exceeds the case's 200-byte limit while the 60-byte image stays
    // below it.
    const auto noWorldBeyond = [](SyntheticStage& s, RawWriter&, InterruptFrom&) {
        ASSERT_EQ(s.setGeoCoordinates(PXIGeoCoordinates(1e300, -1e300, 2, -2, 0, 0)), 0);
    };
    const auto nothing = [](SyntheticStage&, RawWriter&, InterruptFrom&) {};
    const Case cases[] = {
        {"interrupted before the first strip", 77,
         [](SyntheticStage&, RawWriter& w, InterruptFrom& i) {
             // The strip counts show that from = 1 interrupts before the first strip and from = 2
             // after the first; the status 77 was given when the delegate was constructed.
             i.from = 1;
             w.setInterruptDelegate(&i);
         },
         0, kNoLimit},
        {"interrupted after the first strip", 78,
         [](SyntheticStage&, RawWriter& w, InterruptFrom& i) {
             i.from = 2;
             // This case replaces the status of 77 that the constructor set.
             i.status = 78;
             w.setInterruptDelegate(&i);
         },
         1, kNoLimit},
        {"strip fails to decode", 55,
         [](SyntheticStage& s, RawWriter&, InterruptFrom&) { s.failStrip(1, 55); }, 1, kNoLimit},
        {"strip fails to write", Status::Failure,
         [](SyntheticStage&, RawWriter& w, InterruptFrom&) { w.failAtStrip = 2; }, 2, kNoLimit},
        {"finish fails", 60, [](SyntheticStage&, RawWriter& w, InterruptFrom&) { w.failEnd = 60; },
         3, kNoLimit},
        {"world file cannot be written", Status::WorldFileNotWritten, noWorldBeyond, 3, 200},
        {"image cannot be closed", Status::Failure, nothing, 3, 16},
    };
    const Bytes oldImage{'o', 'l', 'd', ' ', 'i', 'm', 'a', 'g', 'e'};
    const Bytes oldWorldFile{'o', 'l', 'd'};
    for (const Case& c : cases) {
        // Each case runs both over an earlier image and with none, and the earlier world file is
        // always present.
        for (const bool earlierImage : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (earlierImage ? ", over an image" : ""));
            TempDir dir;
            const std::string image = dir.file("out.tif");
            if (earlierImage)
                dir.writeFile("out.tif", oldImage);
            const std::string worldFile = dir.writeFile("out.tfw", oldWorldFile);
            // A 10×6 grey scene at strip height 2 gives three 20-byte strips, a 60-byte image.
            auto stage = greyStage(10, 6);
            RawWriter writer;
            InterruptFrom interrupt(1, 77);
            ASSERT_EQ(writer.initialize(stage.get()), 0);
            ASSERT_EQ(writer.setStripHeight(2), 0);
            ASSERT_EQ(writer.setOutputFile(pathOf(image)), 0);
            writer.setWriteWorldFile(true);
            c.arrange(*stage, writer, interrupt);

            int status = 0;
            if (c.sizeLimit != kNoLimit) {
                // The limit holds only within this scope. The ASSERT stops a case from passing
                // merely because no limit could be set.
                fixtures::FileSizeLimit limit(c.sizeLimit);
                ASSERT_TRUE(limit.active());
                status = writer.write(PXISceneRect(0, 0, 10, 6, 1.0));
            } else {
                status = writer.write(PXISceneRect(0, 0, 10, 6, 1.0));
            }
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(int(writer.scenes.size()), c.strips);
            EXPECT_GE(writer.abortCalls, 1);
            // Whatever failed, the stage must not be left mid-read.
            EXPECT_EQ(stage->isReading(), false);
            std::set<std::string> expected{"out.tfw"};
            if (earlierImage)
                expected.insert("out.tif");
            // Matching the set exactly proves that no temporary file remains and that no image
            // appears where there was none.
            EXPECT_EQ(entries(dir), expected);
            EXPECT_EQ(fileBytes(worldFile), oldWorldFile);
            if (earlierImage) {
                EXPECT_EQ(fileBytes(image), oldImage);
            }
        }
    }
}

// Writes its strips to the output file itself, by path, as a writer that cannot write streams
// does: the file is made at the first strip.
class PathWriter : public PXIGeoFileImageWriter {
public:
    PathWriter() : PXIGeoFileImageWriter(false) {}

    int writeStrip(PXIBandBuffer& strip, const PXISceneRect&) override {
        // The count rises before the failure check, so failAtStrip = 1 fails before the file is
        // ever opened.
        if (++strips == failAtStrip)
            return Status::Failure;
        // The first strip creates or truncates the file, and later strips append to it.
        std::FILE* file = std::fopen(outputPath()->utf8Path(), strips == 1 ? "wb" : "ab");
        if (!file)
            return Status::Failure;
        for (std::uint32_t row = 0; row < strip.height(); ++row)
            std::fwrite(strip.rowData(0, row), 1, strip.width(), file);
        return std::fclose(file) == 0 ? Status::Ok : Status::Failure;
    }
    int writeEnd() override { return PXIGeoFileImageWriter::writeEnd(); }

    int strips = 0;
    int failAtStrip = 0; // 1-based; 0 never
};

// A failed write takes away only the file it made: an image that was there before the write
// stays when the writer failed before touching it.
TEST(ImageWriter, WriterByPathRemovesOnlyWhatItMade) {
    struct Case {
        const char* name;
        bool earlierImage;
        int failAtStrip;
        int status;
        bool imageAfter;
    };
    // The first case fails before touching the earlier image, which must survive. The second fails
    // after strip 1 made the file, which must be removed. The third succeeds.
    const Case cases[] = {
        {"fails before writing over an image", true, 1, Status::Failure, true},
        {"fails after making the image", false, 2, Status::Failure, false},
        {"succeeds", true, 0, Status::Ok, true},
    };
    const Bytes oldImage{'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = dir.file("out.tif");
        if (c.earlierImage)
            dir.writeFile("out.tif", oldImage);
        const std::string worldFile = dir.writeFile("out.tfw", Bytes{'w'});
        auto stage = greyStage(10, 6);
        PathWriter writer;
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        ASSERT_EQ(writer.setStripHeight(2), 0);
        ASSERT_EQ(writer.setOutputFile(pathOf(image)), 0);
        writer.setWriteWorldFile(true);
        writer.failAtStrip = c.failAtStrip;

        EXPECT_EQ(writer.write(PXISceneRect(0, 0, 10, 6, 1.0)), c.status);
        EXPECT_EQ(std::filesystem::exists(image), c.imageAfter);
        if (c.status != Status::Ok) {
            EXPECT_EQ(fileBytes(worldFile), Bytes{'w'});
            if (c.earlierImage) {
                EXPECT_EQ(fileBytes(image), oldImage);
            }
        } else {
            EXPECT_EQ(fileBytes(image), expectedBytes(0, 0, 10, 6));
            // On success the world file is rewritten.
            EXPECT_NE(fileBytes(worldFile), Bytes{'w'});
        }
        // One entry for the world file, plus the image when it remains.
        EXPECT_EQ(entries(dir).size(), c.imageAfter ? 2u : 1u);
    }
}

// A stage that fills only its even strips (with 0xAB bytes) and leaves the odd ones alone.
class PatchyStage : public PXIImageReader {
public:
    static StageRef<PatchyStage> create() { return StageRef<PatchyStage>::adopt(new PatchyStage); }
    const char* sourceName() const override { return "patchy"; }
    int decodeBegin(const PXIPixel&, const PXISceneRect&) override {
        // The counter resets here, so every write starts with a filled strip.
        m_strip = 0;
        return 0;
    }
    int decodeStrip(PXIBandBuffer& strip, const PXISceneRect&) override {
        // Calls 0, 2, … fill their strip, while odd calls leave it as the writer handed it over.
        if (m_strip++ % 2 == 0) {
            for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
                for (std::uint32_t row = 0; row < strip.height(); ++row)
                    std::memset(strip.rowData(band, row), 0xAB, strip.width() * 2u);
            }
        }
        return 0;
    }
    int decodeEnd() override { return 0; }

private:
    // An 8×32 RGB 16-bit image at strip height 8 gives four strips.
    PatchyStage() : PXIImageReader(true) {
        setDimensions(8, 32);
        (void)setPixelProps(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16));
        m_stripHeight = 8;
        (void)setMetadata(nullptr);
    }
    int m_strip = 0;
};

TEST(ImageWriter, StripBuffersStartZeroWithoutBackground) {
    auto stage = PatchyStage::create();
    auto output = newMemoryStream();
    RawWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writer.setOutputStream(output.get()), 0);
    ASSERT_EQ(writer.write(PXISceneRect(0, 0, 8, 32, 1.0)), 0);
    ASSERT_EQ(writer.strips.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // Each strip is 8 wide × 8 rows × 3 bands × 2 bytes = 384 bytes, and the zeroed odd strips
        // show that the buffer is cleared before each decode.
        const Bytes expected(8 * 8 * 3 * 2, k % 2 == 0 ? 0xAB : 0x00);
        EXPECT_EQ(writer.strips[k], expected) << k;
    }

    // With a background pixel the stage is trusted to fill every strip: nothing is cleared.
    PXIPixel background(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    ASSERT_EQ(stage->setBackgroundPixel(&background), 0);
    writer.strips.clear();
    ASSERT_EQ(writer.write(PXISceneRect(0, 0, 8, 32, 1.0)), 0);
    ASSERT_EQ(writer.strips.size(), 4u);
    // Strip 1 is not cleared, so the reused buffer still holds strip 0's 0xAB bytes.
    EXPECT_EQ(writer.strips[1], writer.strips[0]);
}

TEST(WriterStripBuffer, GrowsOnlyWhenNeededAndRefusesWhatCannotFit) {
    PXIWriterStripBuffer buffer(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16));
    // The request counts samples per band: 10 two-byte samples make 20 bytes, so byte 19 is the
    // last.
    ASSERT_TRUE(buffer.reserve(10));
    EXPECT_TRUE(buffer.grown());
    void* const first = buffer.bandData()[2];
    ASSERT_NE(first, nullptr);
    buffer.fillBytes(0x5A);
    EXPECT_EQ(static_cast<const std::uint8_t*>(first)[19], 0x5A);
    // A smaller request keeps the same allocation and reports no growth.
    ASSERT_TRUE(buffer.reserve(4));
    EXPECT_FALSE(buffer.grown());
    EXPECT_EQ(buffer.bandData()[2], first);
    // 2^31 samples of two bytes would need 2^32 bytes per band: refused before any allocation.
    EXPECT_FALSE(buffer.reserve(std::uint64_t(1) << 31));
    // After the refusal, band 0's data pointer is null.
    EXPECT_EQ(buffer.bandData()[0], nullptr);
}

TEST(ImageWriter, Outputs) {
    TempDir dir;
    auto stage = greyStage(16, 40);
    const PXISceneRect scene(0, 0, 16, 40, 1.0);

    RawWriter noImage;
    // Initializing without a stage is refused with NullPointer.
    EXPECT_EQ(noImage.initialize(nullptr), Status::NullPointer);

    RawWriter fileOnly(false);
    ASSERT_EQ(fileOnly.initialize(stage.get()), 0);
    // A writer built without stream support refuses any stream, even a null one.
    EXPECT_EQ(fileOnly.setOutputStream(nullptr), Status::StreamOutputNotSupported);

    RawWriter unset;
    ASSERT_EQ(unset.initialize(stage.get()), 0);
    // Without an output, write fails before writeEnd or abortWrite is ever called.
    EXPECT_EQ(unset.write(scene), Status::NoOutput);
    EXPECT_EQ(unset.writeEndCalls, 0);
    EXPECT_EQ(unset.abortCalls, 0);

    RawWriter unopenable;
    ASSERT_EQ(unopenable.initialize(stage.get()), 0);
    ASSERT_EQ(unopenable.setOutputFile(pathOf(dir.file("missing/out.tif"))), 0);
    // A missing parent directory makes the output impossible to open, and again writeEnd is never
    // called.
    EXPECT_EQ(unopenable.write(scene), Status::OutputNotOpened);
    EXPECT_EQ(unopenable.writeEndCalls, 0);

    // A caller's stream replaces the file: it is written, left open, and gets no world file.
    auto stream = newMemoryStream();
    RawWriter toStream;
    ASSERT_EQ(toStream.initialize(stage.get()), 0);
    ASSERT_EQ(toStream.setOutputFile(pathOf(dir.file("out.tif"))), 0);
    toStream.setWriteWorldFile(true);
    ASSERT_EQ(toStream.setOutputStream(stream.get()), 0);
    // Setting a stream drops the output path set before it.
    EXPECT_EQ(toStream.outputPath(), nullptr);
    ASSERT_EQ(toStream.write(scene), 0);
    EXPECT_TRUE(stream->isOpened());
    EXPECT_EQ(fixtures::contentOf(*stream), expectedBytes(0, 0, 16, 40));
    // Neither an image nor a world file was created in the directory.
    EXPECT_TRUE(entries(dir).empty());
}

} // namespace
} // namespace Parvix
