// Every file both programs' command lines name, when something other than a regular file stands
// there: a folder, a FIFO (which an open for reading would wait on for a writer), a device (read
// without end, or renamed away by a write that replaces the file), or nothing at all.
#include "HostRun.h"
#include "ProgramFolder.h"
#include "plugin/PluginSources.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"
#include "testenc/ImageContainer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

// What stands where the argument points.
enum class Kind { Folder, Fifo, Device, Missing };

struct Made {
    Kind kind;
    const char* name;
    // The words that name it in a refusal, and what it is.
    const char* words;
    const char* type;
};

constexpr Made kKinds[] = {
    {Kind::Folder, "folder", "it is a folder, not a regular file", "a folder"},
    {Kind::Fifo, "FIFO", "it is a FIFO, not a regular file", "a FIFO"},
    // A link to the null device: a device where the file should be, which a write that renamed
    // its file into place would take away (a link, so that a fault here never takes /dev/null
    // itself away).
    {Kind::Device, "device", "it is a character device, not a regular file", "a character device"},
    {Kind::Missing, "missing", nullptr, nullptr},
};

void make(Kind kind, const std::string& path) {
    switch (kind) {
    case Kind::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::Device:
        ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
        break;
    case Kind::Missing:
        break;
    }
}

// How a program takes an argument.
enum class Role {
    // The image to show: what is wrong with it is the open's failure, told in words with exit
    // status 1, as for any source that does not open.
    Source,
    // The host's page: not read, as a page that is not there is not (exit status 1).
    Page,
    // The host's answers file: refused at once with exit status 2, as one that is not there is.
    Answers,
    // A file written: refused at once with exit status 2 unless nothing or a regular file stands
    // there; a file not there yet is written.
    Output,
    // A file written beside the output (Save As's world file), as the output itself.
    Sidecar,
    // The world file beside the image (WORK/IMAGE): left out, the image shown without it, told in
    // words naming it with exit status 1.
    WorldFile,
};

struct Argument {
    const char* program;
    const char* name;
    // The command line; "{}" is the argument's path, IMAGE a small image, OUT a snapshot's path,
    // WORK the folder of the argument.
    std::string arguments;
    const char* fileName;
    Role role;
    // For a world file, the image beside it: a copy of one of these, put in WORK.
    const char* image = nullptr;
};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The status and the words a run must answer for `kind` standing at `path`.
struct Expected {
    int exitCode;
    std::string words;
};

Expected expectedFor(Role role, const Made& made, const std::string& path) {
    const bool missing = made.kind == Kind::Missing;
    switch (role) {
    case Role::Source:
        return {1, missing ? std::string("there is no file by that name")
                           : "that is " + std::string(made.type) + ", not an image file"};
    case Role::Page:
        return {1, "cannot read the page " + path + ": " +
                       (missing ? std::string("No such file or directory") : made.words)};
    case Role::Answers:
        return {2, "cannot read the answers file " + path + ": " +
                       (missing ? std::string("No such file or directory") : made.words)};
    case Role::Output:
        return missing ? Expected{0, path}
                       : Expected{2, "cannot write " + path + ": " + made.words};
    case Role::Sidecar:
        return missing ? Expected{0, ""} : Expected{2, "cannot write " + path + ": " + made.words};
    case Role::WorldFile:
        return missing ? Expected{0, ""}
                       : Expected{1, "its world file " + path + " is left out: " + made.words};
    }
    return {};
}

// What the folder holds, for what a run left behind.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The programs' own folder, with a small Wavix image in it.
struct ImageFolder : ProgramFolder {
    const std::string image =
        dir.writeFile("image.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 64, 48));
};

// Each program, each file argument, each kind of thing in the file's place: the answer is at
// once (a FIFO is never opened to wait for a writer), says why naming the file, and what stands
// there is left as it was (a FIFO or a device is never renamed away by an output written in its
// place, a folder gets nothing put in it); a file not there yet is written.
TEST(FileArguments, WhatIsNoRegularFileIsRefusedInWordsAndLeftAsItWas) {
    const ImageFolder folder;
    const fixtures::TempDir& dir = folder.dir;
    const std::string& image = folder.image;
    const std::string work = dir.file("work");
    const std::string snapshot = dir.file("snapshot.png");
    // Images that each reader of the world files opens: the programs' own TIFF and PNG readers,
    // and the plug-in's JPEG 2000 and Wavix ones.
    for (const auto& [driver, name] :
         {std::pair{"GTiff", "image.tif"}, std::pair{"PNG", "image.png"},
          std::pair{"JP2OpenJPEG", "image.jp2"}}) {
        const std::string command = std::string("gdal_translate -q -outsize 64 48 -of ") + driver +
                                    " " + TELLURA_SAMPLE_TIFF + " " + dir.file(name);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const Argument arguments[] = {
        {TELLURA_VIEW_PROGRAM, "tellura-view FILE", "{} --headless --snapshot OUT", "in.wx4",
         Role::Source},
        {TELLURA_VIEW_PROGRAM, "tellura-view --snapshot", "IMAGE --headless --snapshot {}",
         "out.png", Role::Output},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as", "IMAGE --headless --save-as {}", "out.png",
         Role::Output},
        {TELLURA_VIEW_PROGRAM, "tellura-view --print-pdf", "IMAGE --headless --print-pdf {}",
         "out.pdf", Role::Output},
        // Each Save As row's world file: the picture's extension's first and last letters and 'w'.
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .tiff, its world file",
         "IMAGE --headless --save-as WORK/out.tiff", "out.tfw", Role::Sidecar},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .jpg, its world file",
         "IMAGE --headless --save-as WORK/out.jpg", "out.jgw", Role::Sidecar},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .png, its world file",
         "IMAGE --headless --save-as WORK/out.png", "out.pgw", Role::Sidecar},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .PNG, its world file",
         "IMAGE --headless --save-as WORK/SHOT.PNG", "SHOT.PGW", Role::Sidecar},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .gif, its world file",
         "IMAGE --headless --save-as WORK/out.gif", "out.gfw", Role::Sidecar},
        {TELLURA_VIEW_PROGRAM, "tellura-view --save-as .bmp, its world file",
         "IMAGE --headless --save-as WORK/out.bmp", "out.bpw", Role::Sidecar},
        {TELLURA_HOST_PROGRAM, "tellura-host --src", "--src {} --headless --snapshot OUT", "in.wx4",
         Role::Source},
        {TELLURA_HOST_PROGRAM, "tellura-host PAGE", "{} --headless --snapshot OUT", "page.html",
         Role::Page},
        {TELLURA_HOST_PROGRAM, "tellura-host --snapshot", "--src IMAGE --headless --snapshot {}",
         "out.png", Role::Output},
        {TELLURA_HOST_PROGRAM, "tellura-host --answers",
         "--src IMAGE --headless --snapshot OUT --answers {}", "answers.txt", Role::Answers},
        // The world file beside the image each program opens.
        {TELLURA_VIEW_PROGRAM, "tellura-view, a TIFF's world file",
         "WORK/in.tif --headless --snapshot OUT", "in.tfw", Role::WorldFile, "image.tif"},
        {TELLURA_VIEW_PROGRAM, "tellura-view, a PNG's world file",
         "WORK/in.png --headless --snapshot OUT", "in.pgw", Role::WorldFile, "image.png"},
        {TELLURA_VIEW_PROGRAM, "tellura-view, a JPEG 2000 file's world file",
         "WORK/in.jp2 --headless --snapshot OUT", "in.j2w", Role::WorldFile, "image.jp2"},
        {TELLURA_HOST_PROGRAM, "tellura-host, a Wavix file's world file",
         "--src WORK/in.wx4 --headless --snapshot OUT", "in.w4w", Role::WorldFile, "image.wx4"},
    };
    for (const Argument& argument : arguments) {
        for (const Made& made : kKinds) {
            SCOPED_TRACE(std::string(argument.name) + " naming a " + made.name);
            std::filesystem::remove_all(work);
            std::filesystem::create_directories(work);
            std::filesystem::remove(snapshot);
            const std::string path = work + "/" + argument.fileName;
            make(made.kind, path);
            if (argument.image) {
                const std::filesystem::path copy = std::filesystem::path(path).replace_extension(
                    std::filesystem::path(argument.image).extension());
                std::filesystem::copy_file(dir.file(argument.image), copy);
            }
            struct stat before {};
            const bool there = ::lstat(path.c_str(), &before) == 0;
            const std::set<std::string> entries = entriesOf(work);
            // A run that waits on the FIFO is ended, and fails the case, not the test program.
            const HostRun run =
                runProgram("timeout 60",
                           std::string(argument.program) + " " +
                               replaced(replaced(replaced(replaced(argument.arguments, "{}", path),
                                                          "IMAGE", image),
                                                 "OUT", snapshot),
                                        "WORK", work) +
                               " --size 160x120");
            const Expected expected = expectedFor(argument.role, made, path);
            EXPECT_EQ(run.exitCode, expected.exitCode) << run.printed;
            EXPECT_NE(run.printed.find(expected.words), std::string::npos) << expected.words << "\n"
                                                                           << run.printed;
            if (there) {
                struct stat after {};
                ASSERT_EQ(::lstat(path.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(entriesOf(work), entries);
                if (made.kind == Kind::Folder) {
                    EXPECT_TRUE(entriesOf(path).empty());
                }
            } else if (argument.role == Role::Output || argument.role == Role::Sidecar) {
                EXPECT_TRUE(std::filesystem::is_regular_file(path));
                EXPECT_GT(std::filesystem::file_size(path), 0u);
            }
            // A refused argument leaves nothing else written either; an image shown without its
            // world file is written all the same.
            if (expected.exitCode == 2) {
                EXPECT_FALSE(std::filesystem::exists(snapshot));
            }
            if (argument.role == Role::WorldFile) {
                EXPECT_TRUE(std::filesystem::exists(snapshot));
            }
        }
    }
}

std::string octal(std::optional<mode_t> mode) {
    if (!mode)
        return "new";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(*mode));
    return text;
}

// Each output of both programs that writes a file, the picture's name and, for Save As rows that
// write one, its world file's.
struct WrittenOutput {
    const char* name;
    const char* program;
    // "{}" is the picture's path, IMAGE the image shown.
    const char* arguments;
    const char* extension;
    // The world file's extension, if any.
    const char* world;
};

constexpr WrittenOutput kWrittenOutputs[] = {
    {"tellura-view --snapshot", TELLURA_VIEW_PROGRAM, "IMAGE --headless --snapshot {}", "png",
     nullptr},
    {"tellura-host ActiveX --snapshot", TELLURA_HOST_PROGRAM,
     "--face activex --src IMAGE --headless --snapshot {}", "png", nullptr},
    {"tellura-host NPAPI --snapshot", TELLURA_HOST_PROGRAM,
     "--face npapi --src IMAGE --headless --snapshot {}", "png", nullptr},
    {"tellura-view --save-as .tif", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "tif",
     nullptr},
    {"tellura-view --save-as .tiff", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "tiff",
     "tfw"},
    {"tellura-view --save-as .jpg", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "jpg",
     "jgw"},
    {"tellura-view --save-as .png", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "png",
     "pgw"},
    {"tellura-view --save-as .gif", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "gif",
     "gfw"},
    {"tellura-view --save-as .bmp", TELLURA_VIEW_PROGRAM, "IMAGE --headless --save-as {}", "bmp",
     "bpw"},
    {"tellura-view --print-pdf", TELLURA_VIEW_PROGRAM, "IMAGE --headless --print-pdf {}", "pdf",
     nullptr},
};

// Each file the programs write over an existing one (a snapshot, Save As in every row and the
// world file beside it, Print's PDF) keeps its mode, however private; one that is read-only to
// its user, their own file, is refused in words before anything is written, and a new one gets
// 0666 less the umask. The programs run as an ordinary user, since root ignores the bits.
TEST(FileArguments, AFileWrittenOverKeepsItsModeAndOneReadOnlyToItsUserIsRefused) {
    const ImageFolder folder;
    const fixtures::TempDir& dir = folder.dir;
    const std::string& image = folder.image;
    const std::string work = dir.file("work");
    // What the run printed, kept by the ordinary user in a folder of theirs.
    const std::string printed = dir.file("printed/run.txt");
    std::filesystem::create_directories(dir.file("printed"));
    ASSERT_TRUE(fixtures::giveToOrdinaryUser(dir.file("printed")));
    const mode_t umask = ::umask(0);
    ::umask(umask);
    // The picture's mode and the world file's, each different from the other so that neither
    // takes the other's; none where no file stands before.
    struct Modes {
        std::optional<mode_t> picture;
        std::optional<mode_t> world;
    };
    const Modes modes[] = {
        {std::nullopt, std::nullopt}, {0600, 0640}, {0640, 0600}, {0444, 0600}, {0600, 0444},
    };
    const std::string old = "old";
    for (const WrittenOutput& output : kWrittenOutputs) {
        for (const Modes& mode : modes) {
            if (!output.world && mode.picture == 0600 && mode.world == 0444)
                continue;
            const std::string picture = work + "/out." + output.extension;
            const std::string world =
                output.world ? work + "/out." + std::string(output.world) : "";
            SCOPED_TRACE(std::string(output.name) + ", the picture " + octal(mode.picture) +
                         (output.world ? ", its world file " + octal(mode.world) : ""));
            std::filesystem::remove_all(work);
            std::filesystem::create_directories(work);
            // Files of the user's own, in a folder of theirs.
            const auto own = [&](const std::string& path, std::optional<mode_t> bits) {
                if (!bits)
                    return;
                std::ofstream(path) << old;
                ASSERT_EQ(::chmod(path.c_str(), *bits), 0);
                ASSERT_TRUE(fixtures::giveToOrdinaryUser(path));
            };
            own(picture, mode.picture);
            if (output.world)
                own(world, mode.world);
            ASSERT_TRUE(fixtures::giveToOrdinaryUser(work));
            const std::set<std::string> entries = entriesOf(work);
            const std::optional<int> exitCode = fixtures::runUnprivileged([&] {
                const HostRun run =
                    runProgram("timeout 60", std::string(output.program) + " " +
                                                 replaced(replaced(output.arguments, "{}", picture),
                                                          "IMAGE", image) +
                                                 " --size 160x120");
                std::ofstream(printed) << run.printed;
                return run.exitCode;
            });
            ASSERT_TRUE(exitCode.has_value()) << "cannot run as an ordinary user here";
            std::ifstream in(printed);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            std::filesystem::remove(printed);
            const auto contents = [](const std::string& path) {
                std::ifstream file(path, std::ios::binary);
                return std::string{std::istreambuf_iterator<char>(file), {}};
            };
            const auto modeOf = [](const std::string& path) {
                struct stat info {};
                return ::stat(path.c_str(), &info) == 0 ? mode_t(info.st_mode & 07777) : 0;
            };
            const std::string refused = mode.picture == 0444                 ? picture
                                        : output.world && mode.world == 0444 ? world
                                                                             : "";
            if (!refused.empty()) {
                EXPECT_EQ(*exitCode, 2) << text;
                const std::string words =
                    "cannot write " + refused + ": it is read-only to this user";
                EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
                EXPECT_EQ(contents(picture), old);
                if (output.world) {
                    EXPECT_EQ(contents(world), old);
                }
                EXPECT_EQ(entriesOf(work), entries);
            } else {
                EXPECT_EQ(*exitCode, 0) << text;
                EXPECT_NE(contents(picture), old);
                const mode_t made = mode_t(0666 & ~umask);
                EXPECT_EQ(modeOf(picture), mode.picture.value_or(made))
                    << std::oct << modeOf(picture);
                if (output.world) {
                    EXPECT_NE(contents(world), old);
                    EXPECT_EQ(modeOf(world), mode.world.value_or(made))
                        << std::oct << modeOf(world);
                }
            }
        }
    }
}

// `output` run on `image` writing `picture`, as the ordinary user with the umask 022 when
// `ordinary`: what it printed and its exit status; none when it could not run so.
std::optional<HostRun> runOutput(const WrittenOutput& output, const std::string& image,
                                 const std::string& picture, bool ordinary,
                                 const fixtures::TempDir& dir) {
    const std::string command =
        std::string(output.program) + " " +
        replaced(replaced(output.arguments, "{}", picture), "IMAGE", image) + " --size 160x120";
    if (!ordinary)
        return runProgram("timeout 60", command);
    // What the run printed, kept by the ordinary user in a folder of theirs.
    const std::string printed = dir.file("printed/run.txt");
    std::filesystem::create_directories(dir.file("printed"));
    if (!fixtures::giveToOrdinaryUser(dir.file("printed")))
        return std::nullopt;
    const std::optional<int> exitCode = fixtures::runUnprivileged([&] {
        ::umask(022);
        const HostRun run = runProgram("timeout 60", command);
        std::ofstream(printed) << run.printed;
        return run.exitCode;
    });
    if (!exitCode)
        return std::nullopt;
    std::ifstream in(printed);
    HostRun run{std::string{std::istreambuf_iterator<char>(in), {}}, *exitCode};
    std::filesystem::remove(printed);
    return run;
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), {}};
}

// A folder the user may not write: each output fails naming its file in the system's words, the
// errno of the file that could not be made ("Permission denied"), exit 1, nothing written.
TEST(FileArguments, AFileInAFolderTheUserMayNotWriteIsToldInTheSystemsWords) {
    const ImageFolder folder;
    const std::string work = folder.dir.file("work");
    for (const WrittenOutput& output : kWrittenOutputs) {
        SCOPED_TRACE(output.name);
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        ASSERT_TRUE(fixtures::giveToOrdinaryUser(work));
        ASSERT_EQ(::chmod(work.c_str(), 0555), 0);
        const std::string picture = work + "/out." + output.extension;
        const std::optional<HostRun> run =
            runOutput(output, folder.image, picture, true, folder.dir);
        ASSERT_TRUE(run.has_value()) << "cannot run as an ordinary user here";
        EXPECT_EQ(run->exitCode, 1) << run->printed;
        const std::string words = "cannot write " + picture + ": Permission denied";
        EXPECT_NE(run->printed.find(words), std::string::npos) << words << "\n" << run->printed;
        EXPECT_TRUE(entriesOf(work).empty());
        ASSERT_EQ(::chmod(work.c_str(), 0755), 0);
    }
}

// Names of 240 and 255 bytes, the longest a file system takes: each output writes them (and the
// world file of the same length beside the picture).
TEST(FileArguments, ANameOfUpTo255BytesIsWritten) {
    const ImageFolder folder;
    const std::string work = folder.dir.file("work");
    for (const WrittenOutput& output : kWrittenOutputs) {
        for (const std::size_t length : {std::size_t(240), std::size_t(255)}) {
            SCOPED_TRACE(std::string(output.name) + ", a name of " + std::to_string(length) +
                         " bytes");
            std::filesystem::remove_all(work);
            std::filesystem::create_directories(work);
            const std::string extension = output.extension;
            const std::string stem(length - extension.size() - 1, 'n');
            const std::string picture = work + "/" + stem + "." + extension;
            const std::optional<HostRun> run =
                runOutput(output, folder.image, picture, false, folder.dir);
            ASSERT_TRUE(run.has_value());
            EXPECT_EQ(run->exitCode, 0) << run->printed;
            std::set<std::string> written{stem + "." + extension};
            if (output.world)
                written.insert(stem + "." + output.world);
            EXPECT_EQ(entriesOf(work), written) << run->printed;
            for (const std::string& name : written) {
                EXPECT_GT(std::filesystem::file_size(work + "/" + name), 0u) << name;
            }
        }
    }
}

// Another user's file, world-writable, in a folder with the sticky bit (as /tmp) that is not the
// user's: the rename cannot replace it, so each output is refused before anything is written,
// naming that file, exit 2. Save As writes a picture and its world file as a pair: where only
// the world file is another's, the picture is not written either, and the words say so.
TEST(FileArguments, AnotherUsersFileInAStickyFolderRefusesTheOutputBeforeAnythingIsWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make another user's file here";
    const ImageFolder folder;
    const std::string work = folder.dir.file("work");
    const std::string old = "another user's";
    for (const WrittenOutput& output : kWrittenOutputs) {
        SCOPED_TRACE(output.name);
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        ASSERT_EQ(::chmod(work.c_str(), 01777), 0);
        const std::string picture = work + "/out." + output.extension;
        // Root's file, at the world file's name where there is one.
        const std::string others = output.world ? work + "/out." + output.world : picture;
        std::ofstream(others) << old;
        ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
        const std::optional<HostRun> run =
            runOutput(output, folder.image, picture, true, folder.dir);
        ASSERT_TRUE(run.has_value()) << "cannot run as an ordinary user here";
        EXPECT_EQ(run->exitCode, 2) << run->printed;
        std::string words = "cannot write " + others +
                            ": it belongs to another user, in a folder where only a file's owner "
                            "may replace it";
        if (output.world)
            words += "; the picture is not written without it";
        EXPECT_NE(run->printed.find(words), std::string::npos) << words << "\n" << run->printed;
        EXPECT_EQ(contentsOf(others), old);
        EXPECT_EQ(entriesOf(work),
                  std::set<std::string>{std::filesystem::path(others).filename().string()});
    }
}

// A symbolic link where a file is written, to another user's world-writable file: the rename
// replaces the link with a new file of the user's, which takes nothing of the file it led to
// (0666 less the umask, 0644), and that file stays as it was.
TEST(FileArguments, AFileWrittenWhereALinkStoodTakesTheUmasksMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make another user's file here";
    const ImageFolder folder;
    const std::string work = folder.dir.file("work");
    const std::string elsewhere = folder.dir.file("elsewhere");
    const std::string old = "another user's";
    for (const WrittenOutput& output : kWrittenOutputs) {
        SCOPED_TRACE(output.name);
        std::filesystem::remove_all(work);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(elsewhere);
        ASSERT_TRUE(fixtures::giveToOrdinaryUser(work));
        const std::string picture = work + "/out." + output.extension;
        std::vector<std::string> written{picture};
        if (output.world)
            written.push_back(work + "/out." + output.world);
        for (const std::string& file : written) {
            const std::string target =
                elsewhere + "/" + std::filesystem::path(file).filename().string();
            std::ofstream(target) << old;
            ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
            ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
        }
        const std::optional<HostRun> run =
            runOutput(output, folder.image, picture, true, folder.dir);
        ASSERT_TRUE(run.has_value()) << "cannot run as an ordinary user here";
        EXPECT_EQ(run->exitCode, 0) << run->printed;
        for (const std::string& file : written) {
            SCOPED_TRACE(file);
            struct stat info {};
            ASSERT_EQ(::lstat(file.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, mode_t(0644)) << std::oct << (info.st_mode & 07777);
            EXPECT_EQ(info.st_uid, fixtures::kOrdinaryUser);
            const std::string target =
                elsewhere + "/" + std::filesystem::path(file).filename().string();
            EXPECT_EQ(contentsOf(target), old);
            struct stat linked {};
            ASSERT_EQ(::stat(target.c_str(), &linked), 0);
            EXPECT_EQ(linked.st_mode & 07777, mode_t(0666));
        }
    }
}

// Something that takes the world file's place while tellura-view saves (a FIFO made there once
// the picture's temporary stands) is the file its failure names, with what stands there, not the
// picture; neither file is left behind, and the FIFO stays. The synthetic image is slow to read,
// so that the save lasts while the FIFO is made.
TEST(FileArguments, AWorldFileTakenDuringASaveIsTheOneNamed) {
    const ImageFolder folder;
    const std::string work = folder.dir.file("work");
    std::filesystem::create_directories(work);
    const std::string picture = work + "/view.png";
    const std::string world = work + "/view.pgw";
    std::future<HostRun> saved = std::async(std::launch::async, [&] {
        return runProgram("timeout 120", std::string(TELLURA_VIEW_PROGRAM) +
                                             " --synthetic 20000x16000 --headless --save-as " +
                                             picture + " --size 800x600");
    });
    bool fifoMade = false;
    while (!fifoMade && saved.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        for (const std::string& name : entriesOf(work))
            if (!fifoMade && name.starts_with("view.png.tmp"))
                fifoMade = ::mkfifo(world.c_str(), 0600) == 0;
    const HostRun run = saved.get();
    ASSERT_TRUE(fifoMade) << "the save ended before its picture's temporary was seen\n"
                          << run.printed;
    EXPECT_EQ(run.exitCode, 1) << run.printed;
    const std::string words = "cannot write " + world + ": it is a FIFO, not a regular file";
    EXPECT_NE(run.printed.find(words), std::string::npos) << words << "\n" << run.printed;
    EXPECT_EQ(run.printed.find("cannot write " + picture), std::string::npos) << run.printed;
    struct stat info {};
    ASSERT_EQ(::lstat(world.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entriesOf(work), std::set<std::string>{"view.pgw"});
}

} // namespace
} // namespace Parvix
