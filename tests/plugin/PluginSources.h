#pragma once

// Sources every kind of plug-in test opens: testenc Wavix containers (locked ones too, with the
// answers files a host may name for their password prompt), their readers opened directly, the
// first codestream of a JPEG 2000 file, and the files a test left behind.
#include "wavix/StreamedImage.h"
#include "wavix/WavixReaderFiles.h"

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXUrl.h"
#include "wavix/reader/WavixImageReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Parvix::test {

inline constexpr const char* kWavixPassword = "open sesame";

// An answers file of the headless UI layer that answers a locked image's password prompt with
// kWavixPassword.
inline std::vector<std::uint8_t> passwordAnswers() {
    std::string text("dialog 1541 ok 1542=");
    text.append(kWavixPassword).append("\n");
    return {text.begin(), text.end()};
}

inline PXFilePath pathOf(const std::string& path) {
    return PXFilePath(path.c_str(), PXPathUtf8);
}

inline PXUrl fileUrl(const std::string& path) {
    return PXUrl(pathOf(path));
}

// The source a page names for an absolute file path (the path class, which follows the text
// rules of its platform, takes a POSIX path for a relative one).
inline std::string fileSource(const std::string& path) {
    return "file://" + path;
}

// A container of one generated image; locked with `password` unless it is null. Locked or not,
// the same picture.
inline std::vector<std::uint8_t> wavixContainer(std::array<std::uint8_t, 4> version,
                                                const char* password = nullptr,
                                                std::uint32_t width = 30, std::uint32_t height = 20,
                                                std::size_t bands = 3) {
    testenc::EncodeOptions options;
    options.subblock = 16;
    if (password)
        streamtest::lockWithPassword(options, password);
    return oneImageContainer(version, testenc::generatedImage(width, height, bands, 5, 0, 255),
                             options);
}

// A locked image, and the answers files a host may name for its password prompt with the status
// the image opens with: one that answers the prompt; none, or a FIFO in its place (which is never
// waited on), either of which cancels it, the image opening with its locked parts blank.
struct AnsweredOpen {
    const char* name;
    std::string answers;
    int status;
};
struct LockedImageAnswers {
    std::string locked;
    std::vector<AnsweredOpen> cases;
};

inline void makeLockedImageAnswers(const fixtures::TempDir& dir, LockedImageAnswers& made) {
    made.locked =
        dir.writeFile("locked.wx3", wavixContainer(testenc::kWX3Version, kWavixPassword, 120, 90));
    const std::string fifo = dir.file("answers.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    made.cases = {{"an answers file", dir.writeFile("answers.txt", passwordAnswers()), Status::Ok},
                  {"none", "", Status::LockNoKey},
                  {"a FIFO", fifo, Status::LockNoKey}};
}

// The Wavix reader of every generation opened on the file, given `password` when it is locked.
inline StageRef<WavixImageReader> openWavixFile(const std::string& path,
                                                const char* password = kWavixPassword) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    EXPECT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::Ok);
    if (reader->isLocked()) {
        EXPECT_EQ(reader->setPassword(password), Status::Ok);
    }
    return reader;
}

// The first codestream of the file as the GML manager makes its stage (null when it cannot),
// with the manager, which must outlive the stage it made.
struct Jp2File {
    StageRef<GMLJP2ReaderManager> manager;
    StageRef<PXIImageStage> stage;
};

inline Jp2File openJp2File(const std::string& path) {
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    EXPECT_EQ(source->openFile(pathOf(path), false), Status::Ok);
    Jp2File file{GMLJP2ReaderManager::create(), {}};
    EXPECT_EQ(file.manager->initialize(std::move(source)), Status::Ok);
    PXIImageStage* created = nullptr;
    EXPECT_EQ(file.manager->createStage(0, created), Status::Ok);
    file.stage = StageRef<PXIImageStage>::adopt(created);
    return file;
}

// The files below a folder, as paths relative to it.
inline std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            out.push_back(std::filesystem::relative(entry.path(), folder).string());
    return out;
}

} // namespace Parvix::test
