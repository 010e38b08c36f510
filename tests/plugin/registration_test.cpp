/*
 * Tests registering and unregistering the control and the protocol against a registry and desktop
 * folders that are all redirected into one temporary directory. The fixture points the registry
 * root, the XDG data and config homes and HOME into that directory, and gives `registerServer` a
 * fake library file and a host path that contains a space. Tests read the results back through the
 * helpers `registryText` and `keyExists`, which use the classes-root hive. They also compare
 * `filesBelow` snapshots, which map each relative path to its bytes, before and after a call.
 * Tests that need system tools (desktop-file-validate, xdg-mime, gio, update-mime-database) run
 * them through `runTool` and skip when a tool is not installed.
 */
#include "platform/registry/Registry.h"
#include "plugin/activex/Registration.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// `runTool` passes this to `posix_spawn`, so each tool sees the variables that the fixtures'
// `ScopedEnvironment` members have set.
extern char** environ;

namespace Parvix {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// These are full key paths below the classes root, for the control's class and the protocol's
// class.
constexpr const char* kControl = "CLSID\\{2B033ED4-0D43-4CD2-8958-8897DF39B90B}";
constexpr const char* kProtocol = "CLSID\\{B07E6779-BCF4-4B5A-80C9-E92D0713EA3A}";
// These are the bare identifiers that the ProgID, handler and content-type rows must hold as their
// CLSID values.
constexpr const char* kControlId = "{2B033ED4-0D43-4CD2-8958-8897DF39B90B}";
constexpr const char* kProtocolId = "{B07E6779-BCF4-4B5A-80C9-E92D0713EA3A}";
// This is the TypeLib value expected under both classes; the test also checks that no `TypeLib\`
// key with this identifier is created.
constexpr const char* kTypeLibraryId = "{7ED96146-6C0F-4D32-A6E1-65740BF446D7}";
// These are category identifiers: each needs a `Component Categories` entry with a "409"
// description and a key under the control's `Implemented Categories`.
constexpr const char* kScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr const char* kInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
// The cast from unsigned makes this comparable with `registerServer`'s int result;
// `PathsMustBeAbsoluteAndQuotable` expects it for every rejected path.
constexpr int kInvalidArgument = static_cast<int>(0x80070057u);

std::string readText(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, because the failed stream gives an
    // empty iterator range.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, std::string_view text) {
    // The parent folders are created first so that a write deep in a fresh tree succeeds; an
    // existing file is replaced.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file below `root` with its bytes, but for the registry's lock files, which stay once
// made. The MIME database that update-mime-database builds from the packages is left out unless
// `withDatabase`: it is the tool's output, not ours.
std::map<std::string, std::string> filesBelow(const fs::path& root, bool withDatabase) {
    // The map is keyed by the path relative to `root`, so comparing two snapshots compares both
    // the set of names and every file's bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Anything under data/mime/ except the packages folder counts as the database that
        // update-mime-database generates.
        const bool database =
            name.starts_with("data/mime/") && !name.starts_with("data/mime/packages/");
        // Only regular files are kept, so an empty folder that stays behind after unregistering
        // does not make snapshots differ.
        if (entry.is_regular_file() &&
            !(name.starts_with("registry/") && name.ends_with(".lock")) &&
            (withDatabase || !database))
            files[name] = readText(entry.path());
    }
    // An empty map means nothing regular lies below `root`, once lock files and, unless asked for,
    // the database are left out.
    return files;
}

// The system's own copy of a tool, or empty when it is not installed.
std::string toolPath(std::string_view name) {
    // Only these two folders are searched, not PATH, so a tool installed elsewhere counts as
    // absent and its test skips.
    for (std::string_view folder : {"/usr/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + std::string(name);
        // The file must be executable by this process, not merely exist.
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// This is the result of one tool run.
struct ToolRun {
    // It stays -1 when the pipe or the spawn fails, or when the child does not exit normally, for
    // example when it is killed by a signal.
    int exitCode = -1;
    std::string output;
};

// Runs the tool with the test's environment, without a shell; its standard output is captured
// and its errors are dropped.
ToolRun runTool(std::vector<std::string> argv) {
    // An empty output with exit code -1 is what the caller sees for any failure before the tool
    // could run.
    ToolRun run;
    int pipeFds[2];
    // With close-on-exec, the child does not keep the read end open; the dup2 below gives it a
    // stdout that stays open across exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    // The file actions run in the child between fork and exec: stdout becomes the pipe's write end
    // and stderr goes to /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // `argv` is taken by value so that `data()` yields the mutable `char*` pointers that
    // `posix_spawn` wants, and they stay valid until the call returns.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    // `posix_spawn` needs a null-terminated argument array.
    args.push_back(nullptr);
    pid_t child = 0;
    // Plain `posix_spawn` does not search PATH, so `args[0]` must be a full path, as `toolPath`
    // returns.
    const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's copy of the write end was just closed, so `read` reaches end-of-file once the
    // child exits instead of blocking forever.
    char buffer[512];
    // When the spawn failed, the loop never reads and the output stays empty.
    for (ssize_t got; spawned == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    // `waitpid` reaps the child; only a normal exit sets the code, taken from the low byte of the
    // status.
    if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// Returns none when the key cannot be opened for reading or the named value cannot be read. An
// empty `name` reads the key's default value, and 4096 is passed to `queryString` as the length
// limit.
std::optional<std::string> registryText(const std::string& key, const std::string& name) {
    reg::RegKey open;
    std::string value;
    if (reg::RegKey::open(reg::Hive::ClassesRoot, key, reg::Access::Read, open) != 0 ||
        open.queryString(name, value, 4096) != 0)
        return std::nullopt;
    return value;
}

// Only opening the key for reading is tried, so a key without any values counts as existing.
bool keyExists(const std::string& key) {
    reg::RegKey open;
    return reg::RegKey::open(reg::Hive::ClassesRoot, key, reg::Access::Read, open) == 0;
}

// An `ASSERT_EQ` inside this void helper returns only from the helper; the calling test goes on
// but is marked failed.
void setRegistryText(const std::string& key, const std::string& name, const std::string& value) {
    reg::RegKey open;
    ASSERT_EQ(reg::RegKey::create(reg::Hive::ClassesRoot, key, open), 0);
    ASSERT_EQ(open.setString(name, value), 0);
}

// Every variable that registration or the desktop tools read points into the test's folder.
class RegistrationTest : public testing::Test {
protected:
    // Members are built before this body runs, so `dir` and the environment overrides are already
    // in place.
    RegistrationTest() {
        // The library file must exist: `WithoutTheLibraryTheIconsNameItsFile` shows that a missing
        // one changes what the icon values hold.
        writeText(library(), "an ELF library");
        options.libraryPath = library();
        // The space in "my bin" makes the Exec and Shell\Open\Command lines need quoting.
        options.hostPath = dir.file("my bin/tellura-host");
        // Every message that registration reports is collected in `notes`, in order, for tests
        // that check the wording or that nothing was reported.
        options.note = [this](std::string_view text) { notes.emplace_back(text); };
    }

    std::string library() const { return dir.file("lib/libtellura.so"); }
    fs::path data() const { return dir.file("data"); }
    fs::path config() const { return dir.file("config"); }

    // `dir` is declared before the environment members, which use it in their initialisers, so it
    // must stay first.
    fixtures::TempDir dir;
    fixtures::ScopedEnvironment root{"TELLURA_REGISTRY_ROOT", dir.file("registry").c_str()};
    fixtures::ScopedEnvironment dataHome{"XDG_DATA_HOME", dir.file("data").c_str()};
    fixtures::ScopedEnvironment configHome{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    // HOME is what `ARelativeDataHomeIsIgnored` falls back to: it expects .local/share below it.
    fixtures::ScopedEnvironment home{"HOME", dir.file("home").c_str()};
    RegistrationOptions options;
    std::vector<std::string> notes;
};

// The second registration must not change a single byte anywhere, the generated MIME database
// included.
TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameFiles) {
    ASSERT_EQ(registerServer(options), 0);
    const auto first = filesBelow(dir.path(), true);
    ASSERT_EQ(registerServer(options), 0);
    EXPECT_EQ(filesBelow(dir.path(), true), first);
    EXPECT_TRUE(first.contains("registry/classes.reg"));
    EXPECT_TRUE(first.contains("data/applications/tellura-host.desktop"));
    EXPECT_TRUE(first.contains("data/mime/packages/tellura.xml"));
    EXPECT_TRUE(first.contains("config/mimeapps.list"));
}

TEST_F(RegistrationTest, WritesTheClassesFileTypesAndCategories) {
    ASSERT_EQ(registerServer(options), 0);
    const std::string control = kControl;
    const std::string protocol = kProtocol;
    // The host path is quoted because it holds a space, and `%1` is quoted so that file names with
    // spaces stay one argument.
    const std::string command = "\"" + options.hostPath + "\" --src \"%1\"";
    const std::string mime = "MIME\\DataBase\\Content Type\\";
    struct Expected {
        std::string key;
        std::string name;
        std::string value;
    };
    // Each row is a key, a value name (empty for the key's default value) and the exact string
    // expected.
    const std::vector<Expected> table{
        {"Parvix.Tellura.1", "", "Tellura Class"},
        {"Parvix.Tellura.1\\CLSID", "", kControlId},
        {"Parvix.Tellura", "", "Tellura Class"},
        {"Parvix.Tellura\\CLSID", "", kControlId},
        {"Parvix.Tellura\\CurVer", "", "Parvix.Tellura.1"},
        {control, "", "Tellura Class"},
        {control + "\\ProgID", "", "Parvix.Tellura.1"},
        {control + "\\VersionIndependentProgID", "", "Parvix.Tellura"},
        {control + "\\InprocServer32", "", library()},
        {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {control + "\\ToolboxBitmap32", "", library() + ", 102"},
        {control + "\\MiscStatus", "", "0"},
        {control + "\\MiscStatus\\1", "", "131473"},
        {control + "\\TypeLib", "", kTypeLibraryId},
        {control + "\\Version", "", "1.0"},
        {"Parvix.InternetProtocol.1", "", "jpip,wvxlet Pluggable Protocol"},
        {"Parvix.InternetProtocol.1\\CLSID", "", kProtocolId},
        {"Parvix.InternetProtocol", "", "jpip,wvxlet Pluggable Protocol"},
        {"Parvix.InternetProtocol\\CLSID", "", kProtocolId},
        {"Parvix.InternetProtocol\\CurVer", "", "Parvix.InternetProtocol.1"},
        {protocol, "", "jpip,wvxlet Pluggable Protocol"},
        {protocol + "\\ProgID", "", "Parvix.InternetProtocol.1"},
        {protocol + "\\VersionIndependentProgID", "", "Parvix.InternetProtocol"},
        {protocol + "\\InprocServer32", "", library()},
        {protocol + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {protocol + "\\TypeLib", "", kTypeLibraryId},
        {"PROTOCOLS\\Handler\\jpip", "", "jpip: pluggable protocol"},
        {"PROTOCOLS\\Handler\\jpip", "CLSID", kProtocolId},
        {"PROTOCOLS\\Handler\\wvxlet", "", "wvxlet: pluggable protocol"},
        {"PROTOCOLS\\Handler\\wvxlet", "CLSID", kProtocolId},
        {"wvxImage", "", "Parvix Wavix Image"},
        {"wvxImage\\Shell\\Open\\Command", "", command},
        {"wvxImage\\DefaultIcon", "", library() + ",-211"},
        {"jp2Image", "", "Parvix JPEG 2000 Image"},
        {"jp2Image\\Shell\\Open\\Command", "", command},
        {"jp2Image\\DefaultIcon", "", library() + ",-225"},
        {"wvxletImage", "", "Parvix Wavix Image Stream"},
        {"wvxletImage\\Shell\\Open\\Command", "", command},
        {"wvxletImage\\DefaultIcon", "", library() + ",-211"},
        {"jpipImage", "", "Parvix JPIP Image Stream"},
        {"jpipImage\\Shell\\Open\\Command", "", command},
        {"jpipImage\\DefaultIcon", "", library() + ",-225"},
        {".wx2", "", "wvxImage"},
        {".wx2", "Content Type", "image/x-wavix-image"},
        {".wx3", "", "wvxImage"},
        {".wvx", "", "wvxImage"},
        {".wvx", "Content Type", "image/x-wavix-image"},
        {".jpx", "", "jp2Image"},
        {".jpx", "Content Type", "image/jpeg2000"},
        {".jp2", "", "jp2Image"},
        // The last of the three rows of a type gives its extension.
        {mime + "image/x-wavix-image", "Extension", ".wvx"},
        {mime + "image/x-wavix-image", "CLSID", kControlId},
        {mime + "image/jpeg2000", "Extension", ".jp2"},
        {mime + "image/jpeg2000", "CLSID", kControlId},
        {mime + "image/x-wvxlet-image", "Extension", "*"},
        {mime + "image/jpp-stream", "CLSID", kControlId},
        {mime + "image/jpt-stream", "CLSID", kControlId},
        {mime + "image/jpip-stream", "CLSID", kControlId},
        {std::string("Component Categories\\") + kScripting, "409",
         "Controls that are safely scriptable"},
        {std::string("Component Categories\\") + kInitializing, "409",
         "Controls safely initializable from persistent data"},
    };
    // On failure the key and the value name are printed, so a missing row is easy to find among
    // the sixty or so checked.
    for (const Expected& row : table)
        EXPECT_EQ(registryText(row.key, row.name), row.value) << row.key << " " << row.name;
    // These keys only have to exist; no value inside them is checked.
    for (const std::string& key :
         {control + "\\Programmable", control + "\\Control", control + "\\Insertable",
          protocol + "\\Programmable", control + "\\EnableFullPage\\.wx2",
          control + "\\EnableFullPage\\.jpx", control + "\\Implemented Categories\\" + kScripting,
          control + "\\Implemented Categories\\" + kInitializing})
        EXPECT_TRUE(keyExists(key)) << key;
    // The stream rows claim no file name: no key "*" takes over every file type of the user.
    for (const std::string& key : {std::string("*"), control + "\\EnableFullPage\\*",
                                   std::string("TypeLib\\") + kTypeLibraryId})
        EXPECT_FALSE(keyExists(key)) << key;
}

TEST_F(RegistrationTest, WithoutTheLibraryTheIconsNameItsFile) {
    // This path has no file behind it.
    options.libraryPath = dir.file("gone/libtellura.so");
    ASSERT_EQ(registerServer(options), 0);
    // With no library on disk, the icon value holds only the file name and no icon index, while
    // InprocServer32 below still names the full path.
    EXPECT_EQ(registryText("wvxImage\\DefaultIcon", ""), "libtellura.so");
    EXPECT_EQ(registryText("jpipImage\\DefaultIcon", ""), "libtellura.so");
    EXPECT_EQ(registryText(std::string(kControl) + "\\InprocServer32", ""), options.libraryPath);
}

TEST_F(RegistrationTest, TheDesktopFilesNameTheHostAndTheWavixTypes) {
    ASSERT_EQ(registerServer(options), 0);
    // The entry is written below XDG_DATA_HOME, which the fixture points at `data()`.
    const std::string entry = readText(data() / "applications/tellura-host.desktop");
    // The path holds a space, so the Exec line quotes it; %u stays bare.
    EXPECT_NE(entry.find("\nExec=\"" + options.hostPath + "\" --src %u\n"), std::string::npos)
        << entry;
    // All six types and both scheme handlers must be listed in this order, each followed by a
    // semicolon, as one whole line.
    EXPECT_NE(entry.find("\nMimeType=image/x-wavix-image;image/jpeg2000;image/x-wvxlet-image;"
                         "image/jpip-stream;image/jpp-stream;image/jpt-stream;"
                         "x-scheme-handler/jpip;x-scheme-handler/wvxlet;\n"),
              std::string::npos);
    const std::string package = readText(data() / "mime/packages/tellura.xml");
    // The package may declare no glob that starts with "*.jp", so the system's own definitions for
    // those names stay in force.
    EXPECT_EQ(package.find("*.jp"), std::string::npos) << "the system's JPEG 2000 types stay";
    // The whole file is compared, so the three defaults must appear in exactly this order under
    // one group.
    EXPECT_EQ(readText(config() / "mimeapps.list"), "[Default Applications]\n"
                                                    "x-scheme-handler/jpip=tellura-host.desktop\n"
                                                    "x-scheme-handler/wvxlet=tellura-host.desktop\n"
                                                    "image/x-wavix-image=tellura-host.desktop\n");
}

// What a user may have before registration, all of which must come through untouched.
void addUsersOwn(const fs::path& data, const fs::path& config) {
    // This class belongs to another program; unregistering must leave its path untouched.
    setRegistryText("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "",
                    "/usr/lib/other.so");
    // Another control safe for scripting: its category outlives ours.
    setRegistryText("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409",
                    "Controls that are safely scriptable");
    // The key is created with no values, to show that an empty key of someone else's survives too.
    reg::RegKey implemented;
    ASSERT_EQ(reg::RegKey::create(reg::Hive::ClassesRoot,
                                  "CLSID\\{11111111-2222-3333-4444-555555555555}\\Implemented "
                                  "Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
                                  implemented),
              0);
    setRegistryText("PROTOCOLS\\Handler\\ftp", "CLSID", "{22222222-2222-3333-4444-555555555555}");
    setRegistryText("MIME\\DataBase\\Content Type\\image/png", "Extension", ".png");
    setRegistryText(".png", "", "pngfile");
    // The value sits on the parent of the MIME\DataBase keys that registration writes, so removing
    // our keys must not take the parent with them.
    setRegistryText("MIME", "Note", "a value of the parent itself");
    writeText(data / "applications/viewer.desktop", "[Desktop Entry]\nType=Application\n");
    writeText(data / "mime/packages/other.xml",
              "<?xml version=\"1.0\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-other\"><glob pattern=\"*.oth\"/></mime-type>\n"
              "</mime-info>\n");
    // The spaces around "=" and the existing value for the Wavix type test that registration edits
    // a line it did not write and keeps the other groups.
    writeText(config / "mimeapps.list", "# mine\n"
                                        "[Default Applications]\n"
                                        "text/plain=editor.desktop\n"
                                        "image/x-wavix-image = viewer.desktop;\n"
                                        "\n"
                                        "[Added Associations]\n"
                                        "image/png=viewer.desktop;\n");
}

TEST_F(RegistrationTest, UnregisteringLeavesWhatWasThereBefore) {
    // The same round trip runs once from an empty state and once on top of the user's own keys and
    // files.
    for (const bool usersOwn : {false, true}) {
        SCOPED_TRACE(usersOwn ? "with the user's own keys and files" : "from nothing");
        // Everything is removed first, so the second pass does not start from what the first pass
        // left behind.
        fs::remove_all(dir.file("registry"));
        fs::remove_all(data());
        fs::remove_all(config());
        if (usersOwn)
            addUsersOwn(data(), config());
        // The MIME database is left out of the snapshots, because whether update-mime-database ran
        // changes it.
        const auto before = filesBelow(dir.path(), false);
        ASSERT_EQ(registerServer(options), 0);
        if (usersOwn) {
            // Our desktop file is put in front of the user's handler for the type rather than
            // replacing it.
            EXPECT_NE(readText(config() / "mimeapps.list")
                          .find("image/x-wavix-image = tellura-host.desktop;viewer.desktop;\n"),
                      std::string::npos);
        }
        ASSERT_EQ(unregisterServer(options), 0);
        auto after = filesBelow(dir.path(), false);
        // A hive emptied of every key is an empty file where there was none.
        if (!usersOwn && after["registry/classes.reg"].empty())
            after.erase("registry/classes.reg");
        EXPECT_EQ(after, before);
        // The globs file exists only when the database was rebuilt; if it was, it must no longer
        // mention the Wavix types.
        if (fs::exists(data() / "mime/globs2")) {
            EXPECT_EQ(readText(data() / "mime/globs2").find("wavix"), std::string::npos);
        }
    }
}

// A mimeapps.list kept elsewhere and linked into place: the link stays a link, its target gets our
// defaults and gives them back, and a note says which file was edited.
TEST_F(RegistrationTest, ALinkedMimeAppsListIsEditedThroughItsTarget) {
    const std::string mine = "[Default Applications]\ntext/plain=editor.desktop\n";
    // The real file lives outside the config folder, and the config folder holds only a symbolic
    // link to it.
    const fs::path target = dir.file("dotfiles/mimeapps.list");
    writeText(target, mine);
    fs::create_directories(config());
    fs::create_symlink(target, config() / "mimeapps.list");
    ASSERT_EQ(registerServer(options), 0);
    EXPECT_TRUE(fs::is_symlink(config() / "mimeapps.list"));
    EXPECT_NE(readText(target).find("image/x-wavix-image=tellura-host.desktop\n"),
              std::string::npos)
        << readText(target);
    EXPECT_NE(readText(target).find("text/plain=editor.desktop\n"), std::string::npos);
    // At least one note must name the link's target, which is the file that was really edited.
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
        return note.find(target.string()) != std::string::npos;
    }));
    ASSERT_EQ(unregisterServer(options), 0);
    EXPECT_TRUE(fs::is_symlink(config() / "mimeapps.list"));
    // After unregistering, the target is byte for byte what the user had, the user's default
    // included.
    EXPECT_EQ(readText(target), mine);
}

// The user's mimeapps.list, written over, keeps its mode, however private, also through a link;
// a new one is readable by all, as the desktop's programs read it.
TEST_F(RegistrationTest, AMimeAppsListWrittenOverKeepsItsMode) {
    // Each row says whether the file sits behind a link, and which mode it starts with; none means
    // no file exists before registration.
    const struct {
        bool linked;
        std::optional<fs::perms> mode;
    } rows[] = {{false, std::nullopt},
                {false, fs::perms(0600)},
                {false, fs::perms(0640)},
                {true, fs::perms(0604)}};
    for (const auto& row : rows) {
        // The mode is printed in octal, and 0 marks the row where registration creates the file.
        SCOPED_TRACE(testing::Message()
                     << (row.linked ? "linked, " : "") << std::oct
                     << unsigned(row.mode.value_or(fs::perms::none)) << " (0: new)");
        fs::remove_all(config());
        fs::remove_all(dir.file("dotfiles"));
        fs::create_directories(config());
        // When linked, the file checked is the link's target, not the link in the config folder.
        const fs::path written =
            row.linked ? fs::path(dir.file("dotfiles/mimeapps.list")) : config() / "mimeapps.list";
        if (row.linked)
            fs::create_directories(written.parent_path());
        if (row.mode) {
            writeText(written, "[Default Applications]\ntext/plain=editor.desktop\n");
            // The mode is set after writing, so it is the only mode the file has had before
            // registration.
            fs::permissions(written, *row.mode);
        }
        if (row.linked)
            fs::create_symlink(written, config() / "mimeapps.list");
        ASSERT_EQ(registerServer(options), 0);
        EXPECT_NE(readText(written).find("image/x-wavix-image=tellura-host.desktop\n"),
                  std::string::npos);
        // For example, the 0600 row must still be 0600 after registration, and the new-file row
        // must be 0644.
        EXPECT_EQ(fs::status(written).permissions(), row.mode.value_or(fs::perms(0644)));
        ASSERT_EQ(unregisterServer(options), 0);
    }
}

TEST_F(RegistrationTest, KeysThatAnotherProgramTookOverStay) {
    ASSERT_EQ(registerServer(options), 0);
    // After registration, another program takes over the extension's default value, one content
    // type's CLSID and one protocol handler.
    setRegistryText(".wvx", "", "otherImage");
    setRegistryText("MIME\\DataBase\\Content Type\\image/jpeg2000", "CLSID",
                    "{33333333-2222-3333-4444-555555555555}");
    setRegistryText("PROTOCOLS\\Handler\\jpip", "CLSID", "{33333333-2222-3333-4444-555555555555}");
    ASSERT_EQ(unregisterServer(options), 0);
    EXPECT_EQ(registryText(".wvx", ""), "otherImage");
    // The extension key is kept, so its Content Type value, written by us, stays with it.
    EXPECT_EQ(registryText(".wvx", "Content Type"), "image/x-wavix-image");
    EXPECT_TRUE(keyExists("MIME\\DataBase\\Content Type\\image/jpeg2000"));
    EXPECT_TRUE(keyExists("PROTOCOLS\\Handler\\jpip"));
    // Every key we wrote that nobody else changed is gone.
    for (const char* key : {".wx2", ".wx3", ".jp2", ".jpx", "wvxImage", "jpipImage",
                            "MIME\\DataBase\\Content Type\\image/x-wavix-image",
                            "MIME\\DataBase\\Content Type\\image/jpip-stream",
                            "PROTOCOLS\\Handler\\wvxlet", "Parvix.Tellura", kControl, kProtocol})
        EXPECT_FALSE(keyExists(key)) << key;
}

TEST_F(RegistrationTest, ARegistryThatCannotBeWrittenFailsRegistration) {
    struct Case {
        const char* what;
        // `spoil` makes the registry folder unusable in one way before registration runs.
        void (*spoil)(const fs::path& folder);
    };
    const Case cases[] = {
        {"the hive is a folder",
         [](const fs::path& folder) { fs::create_directories(folder / "classes.reg"); }},
        {"the hive's folder is a file", [](const fs::path& folder) { writeText(folder, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("registry"));
        c.spoil(dir.file("registry"));
        // Only the upper 16 bits of the result are checked, so any code starting with 0x8007
        // passes, while a success (0) does not.
        EXPECT_EQ(static_cast<unsigned>(registerServer(options)) >> 16, 0x8007u);
        // A registry failure stops registration before the desktop files are written.
        EXPECT_FALSE(fs::exists(data() / "applications/tellura-host.desktop"));
    }
}

TEST_F(RegistrationTest, PathsMustBeAbsoluteAndQuotable) {
    // Each call copies the fixture's valid options and swaps in only the host path.
    const auto withHost = [this](std::string host) {
        RegistrationOptions o = options;
        o.hostPath = std::move(host);
        return o;
    };
    RegistrationOptions relativeData = options;
    relativeData.dataFolder = "data";
    // The four cases are a relative host, a host path with a double quote, a host path with a
    // newline, and a relative data folder.
    for (const RegistrationOptions& o :
         {withHost("bin/tellura-host"), withHost("/opt/a\"b/tellura-host"),
          withHost("/opt/a\nb/tellura-host"), relativeData})
        EXPECT_EQ(registerServer(o), kInvalidArgument) << o.hostPath << " " << o.dataFolder;
    // Validation rejects all four before the registry hive is created.
    EXPECT_FALSE(fs::exists(dir.file("registry/classes.reg")));
}

TEST_F(RegistrationTest, ARelativeDataHomeIsIgnored) {
    // This nested override replaces the fixture's absolute XDG_DATA_HOME for this test only.
    const fixtures::ScopedEnvironment relative("XDG_DATA_HOME", "data");
    ASSERT_EQ(registerServer(options), 0);
    // A relative XDG_DATA_HOME is ignored, so the entry goes to HOME/.local/share and the relative
    // path is never created.
    EXPECT_TRUE(fs::exists(dir.file("home/.local/share/applications/tellura-host.desktop")));
    EXPECT_FALSE(fs::exists(data()));
}

TEST_F(RegistrationTest, TheDesktopEntryValidates) {
    const std::string validate = toolPath("desktop-file-validate");
    if (validate.empty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    ASSERT_EQ(registerServer(options), 0);
    // The tool gets the path of the entry that registration just wrote.
    const ToolRun run =
        runTool({validate, (data() / "applications/tellura-host.desktop").string()});
    EXPECT_EQ(run.exitCode, 0);
    // Only standard output is compared, because `runTool` sends the tool's errors to /dev/null.
    EXPECT_EQ(run.output, "") << "no warnings either";
}

// xdg-mime picks its way of answering by the desktop it believes it runs in.
class XdgMimeTest : public RegistrationTest {
protected:
    // Each variable is given nullptr, so the XDG_CURRENT_DESKTOP that each test sets is left to
    // choose xdg-mime's way of answering.
    fixtures::ScopedEnvironment kde{"KDE_FULL_SESSION", nullptr};
    fixtures::ScopedEnvironment gnome{"GNOME_DESKTOP_SESSION_ID", nullptr};
    fixtures::ScopedEnvironment session{"DESKTOP_SESSION", nullptr};
    // The lookup runs when each test is constructed; an empty path makes that test skip.
    std::string xdgMime = toolPath("xdg-mime");
};

TEST_F(XdgMimeTest, TheHostIsTheDefaultForTheSchemesAndTheWavixType) {
    if (xdgMime.empty())
        GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    // With a generic desktop, xdg-mime answers from the mimeapps.list files that registration
    // edits.
    const fixtures::ScopedEnvironment generic("XDG_CURRENT_DESKTOP", "X-Generic");
    ASSERT_EQ(registerServer(options), 0);
    for (const char* type :
         {"x-scheme-handler/jpip", "x-scheme-handler/wvxlet", "image/x-wavix-image"})
        EXPECT_EQ(runTool({xdgMime, "query", "default", type}).output, "tellura-host.desktop\n")
            << type;
    ASSERT_EQ(unregisterServer(options), 0);
    // After unregistering, the scheme must no longer resolve to our desktop file.
    EXPECT_NE(runTool({xdgMime, "query", "default", "x-scheme-handler/jpip"}).output,
              "tellura-host.desktop\n");
}

TEST_F(XdgMimeTest, WavixFilesAreKnownByNameAndByMagic) {
    // Without GIO, xdg-mime asks file(1), which does not read the shared MIME database.
    if (xdgMime.empty() || toolPath("gio").empty() || toolPath("update-mime-database").empty())
        GTEST_SKIP() << "needs xdg-mime, gio and update-mime-database";
    // Naming GNOME makes xdg-mime answer through gio, which reads the shared MIME database that
    // registration builds.
    const fixtures::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "GNOME");
    ASSERT_EQ(registerServer(options), 0);
    // A successful registration with all tools present reports nothing.
    EXPECT_TRUE(notes.empty());
    // The length is given explicitly because the literal contains NUL bytes, which would otherwise
    // end the string early.
    const std::string header("wavx\0\x01\0\0 and the rest", 19);
    // This file has the right name but no matching header, so it can only be recognised by its
    // name.
    writeText(dir.file("image.wx4"), std::string("\x01\x02\x03\x04 no Wavix header", 20));
    // This file has no extension, so it can only be recognised by its content.
    writeText(dir.file("unnamed"), header);
    // Both files must be reported as the Wavix image type.
    for (const char* name : {"image.wx4", "unnamed"})
        EXPECT_EQ(runTool({xdgMime, "query", "filetype", dir.file(name)}).output,
                  "image/x-wavix-image\n")
            << name;
}

} // namespace
} // namespace Parvix
