/*
 * Tests the file-backed registry from the outside. Keys are made and opened with RegKey::create
 * and RegKey::open, values are set and queried through RegKey, and each check covers both the
 * win32-style result code and, often, the exact bytes of the hive text files. The fixture points
 * the registry at a fresh temporary folder through an environment variable, so user.reg,
 * classes.reg and machine.reg start absent and no state passes between tests. Some tests fork
 * children to crash a writer, race two writers, drop privileges or bound a possible hang, then
 * judge the child by its exit code.
 */
#include "platform/registry/HiveFile_internal.h"
#include "platform/registry/HiveStore_internal.h"
#include "platform/registry/Registry.h"
#include "support/fixtures/ForkedChild.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/TurkishLocale.h"
#include "support/fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Parvix::platform::registry {
namespace {

using namespace std::string_literals;

// Short aliases for the two hives used most; the classes hive is spelled out as Hive::ClassesRoot
// where it appears.
constexpr Hive HKCU = Hive::CurrentUser;
constexpr Hive HKLM = Hive::LocalMachine;

// Copies characters byte for byte with no encoding step, so UTF-8 and embedded zero bytes reach
// the hive file unchanged.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Records a non-fatal failure, naming the value, when the query does not return 0, and returns
// whatever value then holds, starting from 0.
std::uint32_t dwordOf(const RegKey& key, std::string_view name) {
    std::uint32_t value = 0;
    EXPECT_EQ(key.queryDword(name, value), 0) << name;
    return value;
}

std::string stringOf(const RegKey& key, std::string_view name) {
    std::string value;
    // 4096 is the size limit handed to queryString; the limit counts the terminating zero, so a
    // text comes back only if its length is under 4096.
    EXPECT_EQ(key.queryString(name, value, 4096), 0) << name;
    return value;
}

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so results compare directly with values such as 0600.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test has a hive folder of its own, as TELLURA_REGISTRY_ROOT gives it.
class RegistryTest : public ::testing::Test {
protected:
    std::string hiveText(std::string_view file) const { return textOf(m_dir.readFile(file)); }
    void writeHive(std::string_view file, std::string_view text) const {
        m_dir.writeFile(file, bytesOf(text));
    }

    // m_root is built from m_dir's path, so m_dir must be declared first, because members are
    // constructed in declaration order.
    fixtures::TempDir m_dir;
    fixtures::ScopedEnvironment m_root{"TELLURA_REGISTRY_ROOT", m_dir.path().c_str()};
};

// Setting "TIMEOUT" after "Timeout" overwrites the same value with 0x1d4c, but the stored name
// keeps the spelling used first, as the expected file text shows.
TEST_F(RegistryTest, ValuesRoundTripInAnyCaseAndKeepTheirFirstCase) {
    const std::string title = "Gr\xC3\xBC\xC3\x9F\x65 \"quoted\" a\\b\nline 2";
    {
        RegKey key;
        ASSERT_EQ(RegKey::create(HKCU, "Software\\Parvix\\Tellura", key), 0);
        ASSERT_EQ(key.setDword("Timeout", 1), 0);
        ASSERT_EQ(key.setDword("TIMEOUT", 0x1d4c), 0);
        ASSERT_EQ(key.setString("Title", title), 0);
        ASSERT_EQ(key.setString("", "default"), 0);
    }
    RegKey key;
    ASSERT_EQ(RegKey::open(HKCU, "SOFTWARE\\parvix\\TELLURA", Access::Read, key), 0);
    EXPECT_EQ(dwordOf(key, "timeout"), 0x1d4cu);
    EXPECT_EQ(stringOf(key, "TITLE"), title);
    // The empty name reads back the default value. In the file it is the @= line ahead of the
    // named values, every ancestor key gets its own bracketed line, the dword is eight lowercase
    // hex digits, and quotes, backslashes and newlines are escaped while the non-ASCII bytes stay
    // raw.
    EXPECT_EQ(stringOf(key, ""), "default");
    // Other programs (the installer writing machine.reg) write this text too.
    EXPECT_EQ(hiveText("user.reg"), "[Software]\n"
                                    "[Software\\Parvix]\n"
                                    "[Software\\Parvix\\Tellura]\n"
                                    "@=\"default\"\n"
                                    "\"Timeout\"=dword:00001d4c\n"
                                    "\"Title\"=\"Gr\xC3\xBC\xC3\x9F\x65 \\\"quoted\\\" "
                                    "a\\\\b\\nline 2\"\n");
}

TEST_F(RegistryTest, MissingFileKeyAndValuesAnswerNotFound) {
    RegKey key;
    // Nothing exists yet, so both the open and the tree delete answer FileNotFound.
    EXPECT_EQ(RegKey::open(HKCU, "App", Access::Read, key), win32::FileNotFound);
    EXPECT_EQ(deleteTree(HKCU, "App"), win32::FileNotFound);
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    // A hive file that create makes is private to its owner.
    EXPECT_EQ(modeOf(m_dir.file("user.reg")), 0600u);
    ASSERT_EQ(key.setString("Name", "abcd"), 0);
    ASSERT_EQ(key.setDword("Count", 3), 0);
    // This failed open also closes key, as AFailedOpenClosesTheKey shows, so the next line must
    // reopen it before the value queries.
    EXPECT_EQ(RegKey::open(HKCU, "App\\Sub", Access::Read, key), win32::FileNotFound);
    ASSERT_EQ(RegKey::open(HKCU, "App", Access::Read, key), 0);
    std::uint32_t number = 0;
    std::string text;
    EXPECT_EQ(key.queryDword("Missing", number), win32::FileNotFound);
    EXPECT_EQ(key.queryString("Missing", text, 100), win32::FileNotFound);
    // Asking for a value as the wrong type answers InvalidData, not FileNotFound.
    EXPECT_EQ(key.queryDword("Name", number), win32::InvalidData);
    EXPECT_EQ(key.queryString("Count", text, 100), win32::InvalidData);
    // "abcd" and its terminating zero need five bytes.
    EXPECT_EQ(key.queryString("Name", text, 4), win32::FileNotFound);
    EXPECT_EQ(key.queryString("Name", text, 5), 0);
    EXPECT_EQ(text, "abcd");
    // A key without subkeys answers NoMoreItems at index 0, which is how callers know to stop.
    EXPECT_EQ(key.enumSubkey(0, text), win32::NoMoreItems);
    // Value names in ASCII-case order, as the subkeys.
    EXPECT_EQ(key.enumValue(0, text), 0);
    EXPECT_EQ(text, "Count");
    EXPECT_EQ(key.enumValue(1, text), 0);
    EXPECT_EQ(text, "Name");
    EXPECT_EQ(key.enumValue(2, text), win32::NoMoreItems);
    // A default-constructed key holds nothing open, so every call on it answers InvalidHandle.
    EXPECT_EQ(RegKey().enumValue(0, text), win32::InvalidHandle);
}

// A failed open leaves the output key unusable even if it held an open key before. Moving a key
// likewise leaves the source unusable while the destination keeps working.
TEST_F(RegistryTest, AFailedOpenClosesTheKey) {
    RegKey key;
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    EXPECT_EQ(RegKey::open(HKCU, "Other", Access::Write, key), win32::FileNotFound);
    EXPECT_EQ(key.setDword("x", 1), win32::InvalidHandle);
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    RegKey moved = std::move(key);
    EXPECT_EQ(key.setDword("x", 1), win32::InvalidHandle);
    EXPECT_EQ(moved.setDword("x", 1), 0);
}

TEST_F(RegistryTest, InvalidNamesAnswerInvalidParameter) {
    const std::string longName(detail::kMaxKeyNameBytes + 1, 'k');
    // Refused paths include the empty one, leading and trailing backslashes, an empty segment, a
    // newline, an embedded zero (which needs the explicit length 3 to survive construction) and
    // one byte over kMaxKeyNameBytes.
    for (const std::string& path :
         {std::string(), std::string("\\A"), std::string("A\\"), std::string("A\\\\B"),
          std::string("A\nB"), std::string("A\0B", 3), longName}) {
        RegKey key;
        EXPECT_EQ(RegKey::create(HKCU, path, key), win32::InvalidParameter) << path;
        EXPECT_EQ(RegKey::open(HKCU, path, Access::Read, key), win32::InvalidParameter) << path;
        EXPECT_EQ(deleteTree(HKCU, path), win32::InvalidParameter) << path;
    }
    // None of the refused calls created the hive file.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("user.reg")));
    RegKey key;
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    // A zero byte inside string data is refused on write, matching the reader that rejects one in
    // a hive file.
    EXPECT_EQ(key.setString("v", std::string("a\0b", 3)), win32::InvalidParameter);
    EXPECT_EQ(key.setDword(std::string(detail::kMaxValueNameBytes + 1, 'v'), 1),
              win32::InvalidParameter);
    // An empty subkey name would name the key itself, and it is refused.
    EXPECT_EQ(key.deleteSubkey(""), win32::InvalidParameter);
}

// A string of kMaxHiveBytes plus the text already in the file would exceed the size the reader
// accepts. The set fails with RegistryQuotaLimit, the file stays byte-identical and the key still
// opens.
TEST_F(RegistryTest, AWriteThatWouldMakeTheHiveTooLargeToReadIsRefused) {
    RegKey key;
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    const std::string before = hiveText("user.reg");
    EXPECT_EQ(key.setString("Big", std::string(detail::kMaxHiveBytes, 'x')),
              win32::RegistryQuotaLimit);
    EXPECT_EQ(hiveText("user.reg"), before);
    ASSERT_EQ(RegKey::open(HKCU, "App", Access::Read, key), 0);
}

// Two keys on one path each keep the contents they read when opened, yet each write merges into
// the file as it is on disk. The first key's later write therefore keeps the value the second
// wrote.
TEST_F(RegistryTest, AnOpenKeyWritesOverTheFileAsItIsNow) {
    RegKey first, second;
    ASSERT_EQ(RegKey::create(HKCU, "App", first), 0);
    ASSERT_EQ(RegKey::create(HKCU, "App", second), 0);
    ASSERT_EQ(second.setDword("FromSecond", 2), 0);
    std::uint32_t value = 0;
    EXPECT_EQ(first.queryDword("FromSecond", value), win32::FileNotFound)
        << "an open key answers from what it read";
    ASSERT_EQ(first.setDword("FromFirst", 1), 0);

    RegKey fresh;
    ASSERT_EQ(RegKey::open(HKCU, "App", Access::Read, fresh), 0);
    EXPECT_EQ(dwordOf(fresh, "FromFirst"), 1u);
    EXPECT_EQ(dwordOf(fresh, "FromSecond"), 2u) << "the first key's write lost the second's";

    ASSERT_EQ(deleteTree(HKCU, "App"), 0);
    // Once the key's path is gone from the file, a write through a key opened earlier fails with
    // KeyDeleted instead of bringing the key back.
    EXPECT_EQ(first.setDword("Late", 3), win32::KeyDeleted);
    EXPECT_EQ(RegKey::open(HKCU, "App", Access::Read, fresh), win32::FileNotFound);
}

TEST_F(RegistryTest, HiveFilesLiveInTheUsersConfigFolder) {
    struct Case {
        std::optional<std::string> xdgConfigHome;
        std::string home;
        std::string folder; // below the test's folder
    };
    const std::string base = m_dir.path();
    // With the root variable empty, the folder comes from XDG_CONFIG_HOME when it is absolute, and
    // otherwise from HOME/.config. The third case shows that a relative XDG_CONFIG_HOME is ignored
    // in favour of HOME.
    const Case cases[] = {
        {base + "/config", base + "/home", "config/tellura"},
        {std::nullopt, base + "/home", "home/.config/tellura"},
        {"relative", base + "/home2", "home2/.config/tellura"},
    };
    for (const Case& c : cases) {
        const fixtures::ScopedEnvironment root("TELLURA_REGISTRY_ROOT", "");
        const fixtures::ScopedEnvironment config(
            "XDG_CONFIG_HOME", c.xdgConfigHome ? c.xdgConfigHome->c_str() : nullptr);
        const fixtures::ScopedEnvironment home("HOME", c.home.c_str());
        RegKey key;
        ASSERT_EQ(RegKey::create(Hive::CurrentUser, "User", key), 0) << c.folder;
        ASSERT_EQ(RegKey::create(Hive::ClassesRoot, "Class", key), 0) << c.folder;
        const std::string folder = m_dir.file(c.folder);
        // A folder the registry makes for hives is private to its owner.
        EXPECT_EQ(modeOf(folder), 0700u) << c.folder;
        // The classes hive lives in classes.reg, beside user.reg in the same folder.
        EXPECT_NE(textOf(m_dir.readFile(c.folder + "/user.reg")).find("[User]"), std::string::npos);
        EXPECT_NE(textOf(m_dir.readFile(c.folder + "/classes.reg")).find("[Class]"),
                  std::string::npos);
    }
}

TEST_F(RegistryTest, MachineHiveIsReadOnly) {
    // The blank line between keys and the uppercase hex digits show the reader accepts text the
    // writer would not produce itself.
    const std::string machine = "[Software]\n"
                                "\n"
                                "[Software\\Parvix]\n"
                                "\"InstallDir\"=\"/opt/tellura\"\n"
                                "\"Build\"=dword:0000ABCD\n";
    writeHive("machine.reg", machine);
    RegKey key;
    ASSERT_EQ(RegKey::open(HKLM, "software\\parvix", Access::Read, key), 0);
    EXPECT_EQ(dwordOf(key, "build"), 0xabcdu);
    EXPECT_EQ(stringOf(key, "InstallDir"), "/opt/tellura");

    // Every write path is refused with AccessDenied: writes through a read key, opening for write,
    // creating an existing or new key, and deleting a tree.
    EXPECT_EQ(key.setDword("Build", 1), win32::AccessDenied);
    EXPECT_EQ(key.setString("New", "x"), win32::AccessDenied);
    EXPECT_EQ(key.deleteValue("Build"), win32::AccessDenied);
    RegKey other;
    EXPECT_EQ(RegKey::open(HKLM, "Software\\Parvix", Access::Write, other), win32::AccessDenied);
    EXPECT_EQ(RegKey::create(HKLM, "Software\\Parvix", other), win32::AccessDenied);
    EXPECT_EQ(RegKey::create(HKLM, "Software\\New", other), win32::AccessDenied);
    EXPECT_EQ(deleteTree(HKLM, "Software"), win32::AccessDenied);
    EXPECT_EQ(hiveText("machine.reg"), machine);
    // The file is untouched and no lock file is left beside it.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("machine.reg.lock")));
}

TEST_F(RegistryTest, FolderInPlaceOfTheHiveCannotBeOpenedNorOverwritten) {
    // A folder at the hive's path is answered with AccessDenied, and the folder stays in place.
    ASSERT_EQ(::mkdir(m_dir.file("user.reg").c_str(), 0700), 0);
    RegKey key;
    EXPECT_EQ(RegKey::open(HKCU, "App", Access::Read, key), win32::AccessDenied);
    EXPECT_EQ(RegKey::create(HKCU, "App", key), win32::AccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("user.reg")));
}

TEST_F(RegistryTest, UnreadableHiveCannotBeOpenedNorOverwritten) {
    writeHive("user.reg", "[App]\n");
    ASSERT_EQ(::chmod(m_dir.file("user.reg").c_str(), 0), 0);
    // Root reads files without read permission: the opens run as an ordinary user.
    const std::optional<int> result = fixtures::runUnprivileged([] {
        RegKey key;
        if (RegKey::open(HKCU, "App", Access::Read, key) != win32::AccessDenied)
            return 1;
        return RegKey::create(HKCU, "App\\Sub", key) != win32::AccessDenied ? 2 : 0;
    });
    if (!result)
        GTEST_SKIP() << "cannot run as an ordinary user here (fork or setresuid refused)";
    EXPECT_EQ(*result, 0) << "1: the open, 2: the create was not refused";
    // Restore read permission so the parent can check that the refused calls left the content
    // alone.
    ASSERT_EQ(::chmod(m_dir.file("user.reg").c_str(), 0600), 0);
    EXPECT_EQ(hiveText("user.reg"), "[App]\n");
}

TEST_F(RegistryTest, MalformedHiveIsBadAndLeftAlone) {
    struct Case {
        std::string text;
        const char* what;
    };
    // The zero-byte case uses the s suffix so the literal keeps its embedded zero. The last three
    // cases build texts just over the key-name, value-name and file-size limits.
    const Case cases[] = {
        {"garbage\n", "neither key nor value"},
        {"\"v\"=dword:00000001\n", "value before any key"},
        {"[A]\n\"v\"=dword:0000001g\n", "bad hex digit"},
        {"[A]\n\"v\"=dword:123\n", "short dword"},
        {"[A]\n\"v\"=dword:000000001\n", "long dword"},
        {"[A]\n\"v\"=\"open\n", "unterminated text"},
        {"[A]\n\"v\"=\"a\\tb\"\n", "unknown escape"},
        {"[A]\n\"v\"=\"x\\", "escape at the end"},
        {"[A]\n\"v\"=\"x\" \n", "text after the value"},
        {"[A]\n\"v\"=\"a\0b\"\n"s, "zero byte in a text"},
        {"[A]\nv=dword:00000001\n", "unquoted name"},
        {"[A]\n\"v\"=hex:00\n", "unknown type"},
        {"[A]\n\"v\"=dword:00000001\n\"V\"=\"x\"\n", "value named twice"},
        {"[A]\n@=\"x\"\n\"\"=\"y\"\n", "default value twice"},
        {"[A]\n[a]\n", "key named twice"},
        {"[A\\B]\n", "parent not before the key"},
        {"[A]\n[A\\\\B]\n", "empty key name"},
        {"[]\n", "empty path"},
        {"[A\n", "unclosed key"},
        {" [A]\n", "indented key"},
        {"[" + std::string(detail::kMaxKeyNameBytes + 1, 'k') + "]\n", "long key name"},
        {"[A]\n\"" + std::string(detail::kMaxValueNameBytes + 1, 'v') + "\"=dword:00000000\n",
         "long value name"},
        {"[A]\n\"v\"=\"" + std::string(detail::kMaxHiveBytes, 'x') + "\"\n", "over-long file"},
    };
    // Each malformed text makes open, create and tree delete all answer BadDb, and none of them
    // rewrites the file.
    for (const Case& c : cases) {
        writeHive("user.reg", c.text);
        RegKey key;
        EXPECT_EQ(RegKey::open(HKCU, "A", Access::Read, key), win32::BadDb) << c.what;
        EXPECT_EQ(RegKey::create(HKCU, "A\\New", key), win32::BadDb) << c.what;
        EXPECT_EQ(deleteTree(HKCU, "A"), win32::BadDb) << c.what;
        EXPECT_EQ(hiveText("user.reg"), c.text) << c.what;
    }

    // A file of exactly the largest size is read.
    const std::string head = "[A]\n\"v\"=\"";
    const std::string tail = "\"\n";
    // head is 9 bytes and tail 2, so the file totals 9 + (kMaxHiveBytes - 11) + 2 = kMaxHiveBytes
    // bytes, the exact boundary that must still be read.
    writeHive("user.reg",
              head + std::string(detail::kMaxHiveBytes - head.size() - tail.size(), 'x') + tail);
    RegKey key;
    EXPECT_EQ(RegKey::open(HKCU, "A", Access::Read, key), 0);
}

// A hive edited by hand in another editor: its values are read, and the next write puts the file
// back in our own form with every value kept.
TEST_F(RegistryTest, HandEditedHivesWithCrLfOrAByteOrderMarkAreRead) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string text;
    };
    // The cases cover CR LF with a trailing blank line, a UTF-8 byte-order mark, and both together
    // without a final line break.
    const Case cases[] = {
        {"CR LF", "[App]\r\n\"n\"=dword:0000002a\r\n\"s\"=\"x\\ny\"\r\n\r\n"},
        {"byte-order mark", bom + "[App]\n\"n\"=dword:0000002a\n\"s\"=\"x\\ny\"\n"},
        {"both, no final break", bom + "[App]\r\n\"n\"=dword:0000002a\r\n\"s\"=\"x\\ny\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeHive("user.reg", c.text);
        {
            RegKey key;
            ASSERT_EQ(RegKey::open(HKCU, "App", Access::Read, key), 0);
            EXPECT_EQ(dwordOf(key, "n"), 42u);
            EXPECT_EQ(stringOf(key, "s"), "x\ny");
        }
        RegKey key;
        ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
        ASSERT_EQ(key.setDword("m", 7), 0);
        // After one write the file holds LF line ends, no byte-order mark and values sorted by
        // name, with the added m first.
        EXPECT_EQ(hiveText("user.reg"),
                  "[App]\n\"m\"=dword:00000007\n\"n\"=dword:0000002a\n\"s\"=\"x\\ny\"\n");
    }
}

// A FIFO in a hive's place has no writer: reading it must not wait for one. It is refused as any
// file that is not a regular one, at once.
TEST_F(RegistryTest, AFifoInPlaceOfAHiveIsRefusedWithoutWaiting) {
    for (const char* file : {"user.reg", "classes.reg"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(::mkfifo(m_dir.file(file).c_str(), 0600), 0);
        // Each FIFO path is matched to the hive stored in that file.
        const Hive hive = std::string_view(file) == "user.reg" ? HKCU : Hive::ClassesRoot;
        // A hang ends the child with SIGALRM instead of the test program.
        const std::optional<int> result = fixtures::runForkedWithin(10, [hive] {
            RegKey key;
            // Both calls must come back with AccessDenied rather than block on the FIFO.
            const bool read = RegKey::open(hive, "App", Access::Read, key) == win32::AccessDenied;
            const bool written = RegKey::create(hive, "App", key) == win32::AccessDenied;
            return read && written ? 0 : 1;
        });
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, 0);
        // lstat examines the path itself, so this confirms the FIFO was neither replaced nor
        // removed.
        struct stat st {};
        ASSERT_EQ(::lstat(m_dir.file(file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// The lock file is opened for writing and made when missing: a link in its place would make the
// registry create or open whatever file it names.
TEST_F(RegistryTest, ALinkInPlaceOfTheLockIsNotFollowed) {
    const std::string target = m_dir.file("elsewhere");
    // The link points at a path that does not exist, so following it would create that file.
    ASSERT_EQ(::symlink(target.c_str(), m_dir.file("user.reg.lock").c_str()), 0);
    RegKey key;
    // Only failure is required here, not a specific code; the checks after it show neither the
    // link's target nor the hive was made.
    EXPECT_NE(RegKey::create(HKCU, "App", key), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("user.reg")));
}

// A hive kept elsewhere and linked into place stays linked: its target is rewritten, as every
// settings file's. A link that leads to no file is refused, and left as it is.
TEST_F(RegistryTest, ALinkedHiveIsRewrittenThroughItsTarget) {
    for (const Hive hive : {HKCU, Hive::ClassesRoot}) {
        const std::string file = hive == HKCU ? "user.reg" : "classes.reg";
        SCOPED_TRACE(file);
        const std::string target = m_dir.file("dotfiles/" + file);
        std::filesystem::create_directories(m_dir.file("dotfiles"));
        writeHive("dotfiles/" + file, "[Kept]\n\"Name\"=\"value\"\n");
        ASSERT_EQ(::symlink(target.c_str(), m_dir.file(file).c_str()), 0);
        RegKey key;
        // Creating the key and setting the value both go through the link to the file in dotfiles.
        ASSERT_EQ(RegKey::create(hive, "App", key), 0);
        ASSERT_EQ(key.setString("Name", "new"), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file(file)));
        // The target gets the merged content in key order, while the name in the hive folder is
        // still a link.
        EXPECT_EQ(hiveText("dotfiles/" + file),
                  "[App]\n\"Name\"=\"new\"\n[Kept]\n\"Name\"=\"value\"\n");

        const std::string nowhere = m_dir.file("nowhere/" + file);
        ASSERT_EQ(::unlink(m_dir.file(file).c_str()), 0);
        ASSERT_EQ(::symlink(nowhere.c_str(), m_dir.file(file).c_str()), 0);
        // A dangling link is refused with AccessDenied, and lastRegistryRefusal gives the reason,
        // naming the link's path.
        EXPECT_EQ(RegKey::create(hive, "Other", key), win32::AccessDenied);
        EXPECT_NE(lastRegistryRefusal().find(m_dir.file(file) + " is a link that leads to no file"),
                  std::string::npos)
            << lastRegistryRefusal();
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file(file)));
        EXPECT_FALSE(std::filesystem::exists(nowhere));
    }
}

// A hive that is written over keeps the mode its user gave it, however open or private, also
// through a link (its target's); a new hive is private.
TEST_F(RegistryTest, AHiveWrittenOverKeepsItsMode) {
    const struct {
        const char* file;
        bool linked;
        std::optional<mode_t> mode;
    } rows[] = {
        {"user.reg", false, std::nullopt}, {"user.reg", false, 0600},    {"user.reg", false, 0640},
        {"user.reg", false, 0644},         {"classes.reg", false, 0604}, {"user.reg", true, 0640},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.file << (row.linked ? " through a link, " : ", ")
                                        << std::oct << row.mode.value_or(0) << " (0: new)");
        // Clears the previous row's files. remove on the hive name deletes a link itself, not its
        // target.
        std::filesystem::remove_all(m_dir.file("dotfiles"));
        std::filesystem::remove(m_dir.file(row.file));
        // written is the path of the real file: the target when linked, otherwise the hive name
        // itself.
        const std::string written = row.linked ? "dotfiles/" + std::string(row.file) : row.file;
        if (row.linked) {
            std::filesystem::create_directories(m_dir.file("dotfiles"));
            ASSERT_EQ(::symlink(m_dir.file(written).c_str(), m_dir.file(row.file).c_str()), 0);
        }
        if (row.mode) {
            writeHive(written, "[Kept]\n\"Name\"=\"value\"\n");
            ASSERT_EQ(::chmod(m_dir.file(written).c_str(), *row.mode), 0);
        }
        RegKey key;
        ASSERT_EQ(
            RegKey::create(std::string_view(row.file) == "user.reg" ? HKCU : Hive::ClassesRoot,
                           "App", key),
            0);
        ASSERT_EQ(key.setString("Name", "new"), 0);
        EXPECT_NE(hiveText(written).find("\"Name\"=\"new\""), std::string::npos);
        // The octal stream into the failure message makes a wrong mode readable in the same base
        // as the rows.
        EXPECT_EQ(modeOf(m_dir.file(written)), row.mode.value_or(0600))
            << std::oct << modeOf(m_dir.file(written));
    }
}

TEST_F(RegistryTest, SubkeysEnumerateAndDelete) {
    // Creating Root\Alpha\Leaf makes Alpha on the way, so Root gets three subkeys.
    for (const char* path : {"Root\\gamma", "Root\\Alpha\\Leaf", "Root\\beta", "Other"}) {
        RegKey key;
        ASSERT_EQ(RegKey::create(HKCU, path, key), 0) << path;
    }
    // Collects names until the first nonzero answer, normally NoMoreItems.
    const auto subkeys = [](const RegKey& key) {
        std::vector<std::string> names;
        std::string name;
        for (std::uint32_t i = 0; key.enumSubkey(i, name) == 0; ++i)
            names.push_back(name);
        return names;
    };
    RegKey root;
    ASSERT_EQ(RegKey::open(HKCU, "root", Access::Read, root), 0);
    // Subkeys come in case-insensitive ASCII order yet keep their stored case: Alpha, beta, gamma.
    EXPECT_EQ(subkeys(root), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // A key opened only for reading cannot delete subkeys, even empty ones.
    EXPECT_EQ(root.deleteSubkey("beta"), win32::AccessDenied) << "a key opened for reading";

    ASSERT_EQ(RegKey::open(HKCU, "root", Access::Write, root), 0);
    // deleteSubkey removes only a key that has no subkeys, so Alpha must lose Leaf first.
    EXPECT_EQ(root.deleteSubkey("alpha"), win32::AccessDenied) << "it has a subkey";
    EXPECT_EQ(root.deleteSubkey("delta"), win32::FileNotFound);
    // A nested relative path is accepted and matched without regard to case.
    EXPECT_EQ(root.deleteSubkey("ALPHA\\leaf"), 0);
    EXPECT_EQ(root.deleteSubkey("Alpha"), 0);
    EXPECT_EQ(subkeys(root), (std::vector<std::string>{"beta", "gamma"}));

    EXPECT_EQ(deleteTree(HKCU, "Root\\delta"), win32::FileNotFound);
    // deleteTree removes the key and everything below it, matching the path without regard to
    // case, and leaves sibling trees such as Other.
    ASSERT_EQ(deleteTree(HKCU, "ROOT"), 0);
    RegKey key;
    EXPECT_EQ(RegKey::open(HKCU, "Root", Access::Read, key), win32::FileNotFound);
    EXPECT_EQ(RegKey::open(HKCU, "Root\\beta", Access::Read, key), win32::FileNotFound);
    EXPECT_EQ(RegKey::open(HKCU, "Other", Access::Read, key), 0);
    EXPECT_EQ(hiveText("user.reg"), "[Other]\n");
}

TEST_F(RegistryTest, SameContentGivesTheSameBytes) {
    struct Write {
        const char* key;
        const char* name;
        std::uint32_t value;
    };
    // Two writes spell the middle segment of the path differently. In both orders a write using
    // the capitalised spelling comes first (forwards the first write, backwards the second), so
    // the lowercase one lands in the existing key and the stored spelling is the same.
    const std::vector<Write> writes = {
        {"Software\\Parvix\\Tellura", "zoom", 4},
        {"Software\\parvix\\Viewer", "Mode", 2},
        {"Software\\Parvix\\Tellura", "Alpha", 1},
        {"Classes", "", 9},
    };
    const auto writeAll = [](auto begin, auto end) {
        for (auto it = begin; it != end; ++it) {
            RegKey key;
            ASSERT_EQ(RegKey::create(HKCU, it->key, key), 0);
            ASSERT_EQ(key.setDword(it->name, it->value), 0);
        }
    };
    writeAll(writes.begin(), writes.end());
    const std::string forwards = hiveText("user.reg");
    // Writing the same values again must leave the bytes unchanged.
    writeAll(writes.begin(), writes.end());
    EXPECT_EQ(hiveText("user.reg"), forwards);

    fixtures::TempDir other;
    // This second variable setting sends the reversed writes to a fresh folder, for the rest of
    // the test.
    const fixtures::ScopedEnvironment root("TELLURA_REGISTRY_ROOT", other.path().c_str());
    writeAll(writes.rbegin(), writes.rend());
    EXPECT_EQ(textOf(other.readFile("user.reg")), forwards);
}

// Exit codes of the writer processes.
enum WriterResult { Done = 0, CreateFailed, SetFailed, ReadBackFailed };

// The child waits until every write end of the gate pipe is closed, so that both writers start
// together once the parent closes its own.
pid_t startWriter(const int (&gate)[2], const std::function<int()>& body) {
    // The parent gets the child's pid, or -1 if fork failed, which the test rejects later.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        // With nothing ever written to the pipe, this read returns only at end of file, once every
        // write end is closed. _exit skips the atexit handlers and stream flushes the child
        // inherited.
        char byte;
        (void)::read(gate[0], &byte, 1);
        ::_exit(body());
    }
    return child;
}

// Returns the exit code, 128 plus the signal number for a killed child (SIGKILL, 9, gives 137), or
// -1 if waiting failed.
int resultOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceKeepEveryValue) {
    constexpr int kWrites = 60;
    const auto writer = [](char prefix) {
        return [prefix]() -> int {
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = prefix + std::to_string(i);
                RegKey key;
                // Each round opens a new key, so it reads the file as the other writer left it and
                // merges into that.
                if (RegKey::create(HKCU, "Shared", key) != 0)
                    return CreateFailed;
                if (key.setDword(name, static_cast<std::uint32_t>(i)) != 0)
                    return SetFailed;
                // Readers take no lock: they must still never see a half-written file.
                std::uint32_t value = 0;
                if (RegKey::open(HKCU, "Shared", Access::Read, key) != 0 ||
                    key.queryDword(name, value) != 0 || value != static_cast<std::uint32_t>(i))
                    return ReadBackFailed;
            }
            return Done;
        };
    };
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t a = startWriter(gate, writer('a'));
    const pid_t b = startWriter(gate, writer('b'));
    ::close(gate[1]);
    ::close(gate[0]);
    // Both gate ends were closed above, before these checks, so a failed fork cannot leave the
    // other child blocked on the pipe.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(resultOf(a), Done);
    EXPECT_EQ(resultOf(b), Done);

    RegKey key;
    ASSERT_EQ(RegKey::open(HKCU, "Shared", Access::Read, key), 0);
    // All 120 values must be present: any write that overwrote the file with stale content would
    // lose some of the other writer's names.
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(dwordOf(key, "a" + std::to_string(i)), static_cast<std::uint32_t>(i));
        EXPECT_EQ(dwordOf(key, "b" + std::to_string(i)), static_cast<std::uint32_t>(i));
    }
}

TEST_F(RegistryTest, AWriterKilledBeforeItsRenameLeavesTheOldFile) {
    {
        RegKey key;
        ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
        ASSERT_EQ(key.setDword("Version", 1), 0);
    }
    const std::string before = hiveText("user.reg");
    // The first function runs in the child before the second and installs a hook that kills the
    // process just before the new file would be renamed into place.
    const auto result = fixtures::runForked(
        [] {
            detail::setBeforeRenameHook([] { ::raise(SIGKILL); });
            return true;
        },
        [] {
            RegKey key;
            if (RegKey::create(HKCU, "App", key) != 0)
                return 1;
            return key.setDword("Version", 2) == 0 ? 0 : 2;
        });
    ASSERT_TRUE(result.has_value());
    // 128 + SIGKILL is how resultOf reports a child killed by that signal.
    ASSERT_EQ(*result, 128 + SIGKILL);

    EXPECT_EQ(hiveText("user.reg"), before);
    // Counts leftover temporary files by their user.reg.new- prefix; exactly one is expected.
    int temporaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        temporaries += entry.path().filename().string().starts_with("user.reg.new-");
    EXPECT_EQ(temporaries, 1) << "the writer died before it had written its temporary";

    // Its lock died with it, and the stray temporary is in no one's way.
    RegKey key;
    // The dead writer's lock no longer blocks this create, the hive still holds version 1, and a
    // later write succeeds despite the stray temporary.
    ASSERT_EQ(RegKey::create(HKCU, "App", key), 0);
    EXPECT_EQ(dwordOf(key, "Version"), 1u);
    ASSERT_EQ(key.setDword("Version", 3), 0);
    ASSERT_EQ(RegKey::open(HKCU, "App", Access::Read, key), 0);
    EXPECT_EQ(dwordOf(key, "Version"), 3u);
}

using TurkishUser = fixtures::TurkishLocaleTest;

TEST_F(TurkishUser, RegistryNamesMatchInAsciiCaseOnly) {
    fixtures::TempDir dir;
    // This fixture has no registry folder of its own, so the test makes one and points the
    // registry at it.
    const fixtures::ScopedEnvironment root("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    RegKey key;
    ASSERT_EQ(RegKey::create(HKCU, "Software\\INFO", key), 0);
    ASSERT_EQ(key.setDword("TITLE", 1), 0);
    ASSERT_EQ(key.setDword("\xC3\x84", 2), 0); // Ä
    ASSERT_EQ(key.setDword("\xC3\xA4", 3), 0); // ä: another name, since only ASCII folds
    ASSERT_EQ(RegKey::open(HKCU, "software\\info", Access::Read, key), 0);
    EXPECT_EQ(dwordOf(key, "title"), 1u);
    EXPECT_EQ(dwordOf(key, "\xC3\x84"), 2u);
    EXPECT_EQ(dwordOf(key, "\xC3\xA4"), 3u);
}

} // namespace
} // namespace Parvix::platform::registry
