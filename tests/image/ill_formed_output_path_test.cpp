// An output name whose text does not convert whole must not be cut to the part that does: that
// part names another file, here "victim", which must survive every write and its clean-up.
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/writer/PXIGeoFileImageWriter.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;
using fixtures::TempDir;

// The victim file's contents are checked byte for byte after every case.
const std::vector<std::uint8_t> kVictimBytes = {'k', 'e', 'e', 'p'};

// Writes one byte per strip to its output stream.
class ByteWriter : public PXIGeoFileImageWriter {
public:
    ByteWriter() : PXIGeoFileImageWriter(true) {}
    // Answers Failure when no output stream is open, so a write can succeed only through an opened
    // output.
    int writeStrip(PXIBandBuffer&, const PXISceneRect&) override {
        const char byte = 'x';
        PXIOStreamInf* out = outputStream();
        return out && out->write(&byte, 1) == 1 ? Status::Ok : Status::Failure;
    }
};

// Lists every name in the folder. This shows that no output file, world file or leftover was
// created beside the victim.
std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// Maps each byte to one UTF-16 unit unchanged, which is right only for ASCII text.
std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct Case {
    const char* name;
    // Hands the writer the ill-formed name victim<bad>.tif in `folder`.
    std::function<int(ByteWriter&, const std::string& folder)> setOutput;
    // The same name as a path.
    std::function<PXFilePath(const std::string& folder)> path;
};

// Each name breaks right after "victim": with a 0xFF byte in ANSI, with the UTF-8 lead byte 0xC3
// followed by '.' instead of a continuation byte, or with the lone high surrogate 0xD800. Cutting
// the name at the bad unit would leave folder/victim.
const Case kCases[] = {
    {"ANSI name with 0xFF",
     [](ByteWriter& w, const std::string& f) {
         return w.setOutputFileName((f + "/victim\xFF.tif").c_str());
     },
     [](const std::string& f) { return PXFilePath((f + "/victim\xFF.tif").c_str(), PXPathAnsi); }},
    {"UTF-8 path cut inside a sequence",
     [](ByteWriter& w, const std::string& f) {
         return w.setOutputFile(PXFilePath((f + "/victim\xC3.tif").c_str(), PXPathUtf8));
     },
     [](const std::string& f) { return PXFilePath((f + "/victim\xC3.tif").c_str(), PXPathUtf8); }},
    {"UTF-16 path with a lone surrogate",
     [](ByteWriter& w, const std::string& f) {
         return w.setOutputFile(PXFilePath((widen(f + "/victim") + u"\xD800.tif").c_str()));
     },
     [](const std::string& f) {
         return PXFilePath((widen(f + "/victim") + u"\xD800.tif").c_str());
     }},
};

// Setting the name is accepted, but the write must answer OutputNotOpened. World files are
// switched on so that their writing and clean-up are covered too.
TEST(IllFormedOutputName, WriterNeitherWritesNorDeletesAnotherFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeFile("victim", kVictimBytes);
        SyntheticStage::Options options;
        options.width = 8;
        options.height = 8;
        auto stage = SyntheticStage::create(options);
        ByteWriter writer;
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        writer.setWriteWorldFile(true);
        ASSERT_EQ(c.setOutput(writer, dir.path()), Status::Ok);
        EXPECT_EQ(writer.write(PXISceneRect(0, 0, 8, 8, 1.0)), Status::OutputNotOpened);
        EXPECT_EQ(dir.readFile("victim"), kVictimBytes);
        EXPECT_EQ(entries(dir), std::set<std::string>{"victim"});
    }
}

// `found` starts as true, so the test can tell that the read actually reports the world file as
// absent.
TEST(IllFormedOutputName, WorldFileIsNeitherWrittenNorRead) {
    const PXIGeoCoordinates geo(100.5, 200.25, 1.5, -1.5, 0, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeFile("victim", kVictimBytes);
        const PXFilePath path = c.path(dir.path());
        // The world file must be refused both with the flag set and with it clear.
        EXPECT_EQ(geo.writeWorldFile(path, false), Status::WorldFileNotWritten);
        EXPECT_EQ(geo.writeWorldFile(path, true), Status::WorldFileNotWritten);
        PXIGeoCoordinates read;
        bool found = true;
        // An unconvertible name means no world file is found: the call answers Ok with `found`
        // false and does not fail.
        EXPECT_EQ(read.readWorldFileFor(path, false, found), Status::Ok);
        EXPECT_FALSE(found);
        EXPECT_EQ(dir.readFile("victim"), kVictimBytes);
        EXPECT_EQ(entries(dir), std::set<std::string>{"victim"});
    }
}

} // namespace
} // namespace Parvix
