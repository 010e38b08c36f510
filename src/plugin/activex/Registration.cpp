#include "plugin/activex/Registration.h"

#include "core/PXStatus.h"
#include "platform/files/FileSystem.h"
#include "platform/locale/AsciiCase.h"
#include "platform/registry/Registry.h"
#include "plugin/PluginIds.h"
#include "plugin/activex/DesktopFiles_internal.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <vector>

namespace Parvix {

namespace {

namespace registry = platform::registry;
namespace win32 = platform::win32;
using registry::Hive;
using registry::RegKey;

struct Server {
    std::string_view name;
    std::string_view progId;
    std::string_view independentProgId;
    std::string_view classId;
};

constexpr Server kControl{"Tellura Class", "Parvix.Tellura.1", "Parvix.Tellura", kControlClassId};
constexpr Server kProtocol{"jpip,wvxlet Pluggable Protocol", "Parvix.InternetProtocol.1",
                           "Parvix.InternetProtocol", kProtocolClassId};
constexpr std::string_view kMimeTypes = "MIME\\DataBase\\Content Type\\";
constexpr std::string_view kHandlers = "PROTOCOLS\\Handler\\";
constexpr std::string_view kLibraryFileName = "libtellura.so";

struct FileType {
    std::string_view description;
    std::string_view progId;
    // "*" stands for no extension: such a row names a stream type that no file name carries.
    std::string_view extension;
    std::string_view mimeType;
    std::string_view iconIndex;
};

constexpr std::array<FileType, 9> kFileTypes{{
    {"Parvix Wavix Image", "wvxImage", ".wx2", "image/x-wavix-image", ",-211"},
    {"Parvix Wavix Image", "wvxImage", ".wx3", "image/x-wavix-image", ",-211"},
    {"Parvix Wavix Image", "wvxImage", ".wvx", "image/x-wavix-image", ",-211"},
    {"Parvix JPEG 2000 Image", "jp2Image", ".jpx", "image/jpeg2000", ",-225"},
    {"Parvix JPEG 2000 Image", "jp2Image", ".jp2", "image/jpeg2000", ",-225"},
    {"Parvix Wavix Image Stream", "wvxletImage", "*", "image/x-wvxlet-image", ",-211"},
    {"Parvix JPIP Image Stream", "jpipImage", "*", "image/jpp-stream", ",-225"},
    {"Parvix JPIP Image Stream", "jpipImage", "*", "image/jpt-stream", ",-225"},
    {"Parvix JPIP Image Stream", "jpipImage", "*", "image/jpip-stream", ",-225"},
}};

struct Category {
    std::string_view id;
    std::string_view description;
};

// The standard categories that let pages script and initialise the control without a warning.
constexpr std::array<Category, 2> kCategories{{
    {"7DD95801-9882-11CF-9FA9-00AA006C42C4", "Controls that are safely scriptable"},
    {"7DD95802-9882-11CF-9FA9-00AA006C42C4", "Controls safely initializable from persistent data"},
}};

int failure(long win32Error) {
    return Status::fromWin32Error(static_cast<int>(win32Error));
}

std::string braced(std::string_view id) {
    return "{" + std::string(id) + "}";
}

std::string classKey(std::string_view id) {
    return "CLSID\\" + braced(id);
}

std::string joined(std::string_view a, std::string_view b) {
    return std::string(a) + std::string(b);
}

struct NamedText {
    std::string name;
    std::string text;
};

struct KeyEntry {
    std::string path;
    std::vector<NamedText> values;
};

long writeKey(const KeyEntry& entry) {
    RegKey key;
    if (const long status = RegKey::create(Hive::ClassesRoot, entry.path, key))
        return status;
    for (const NamedText& value : entry.values) {
        if (const long status = key.setString(value.name, value.text))
            return status;
    }
    return 0;
}

long writeKeys(const std::vector<KeyEntry>& entries) {
    for (const KeyEntry& entry : entries) {
        if (const long status = writeKey(entry))
            return status;
    }
    return 0;
}

// What both registrar scripts write for their class: its two ProgIDs and its class key with the
// in-process server.
void addServerKeys(std::vector<KeyEntry>& keys, const Server& server, const std::string& library) {
    const std::string name(server.name);
    const std::string id = braced(server.classId);
    const std::string key = classKey(server.classId);
    const std::string progId(server.progId);
    const std::string independent(server.independentProgId);
    keys.insert(keys.end(),
                {
                    {progId, {{"", name}}},
                    {progId + "\\CLSID", {{"", id}}},
                    {independent, {{"", name}}},
                    {independent + "\\CLSID", {{"", id}}},
                    {independent + "\\CurVer", {{"", progId}}},
                    {key, {{"", name}}},
                    {key + "\\ProgID", {{"", progId}}},
                    {key + "\\VersionIndependentProgID", {{"", independent}}},
                    {key + "\\Programmable", {}},
                    {key + "\\InprocServer32", {{"", library}, {"ThreadingModel", "Apartment"}}},
                    {key + "\\TypeLib", {{"", braced(kTypeLibraryId)}}},
                });
}

// The keys of the control's and the protocol's registrar scripts.
std::vector<KeyEntry> serverKeys(const std::string& library) {
    std::vector<KeyEntry> keys;
    addServerKeys(keys, kControl, library);
    const std::string control = classKey(kControlClassId);
    keys.insert(keys.end(), {
                                {control + "\\Control", {}},
                                {control + "\\Insertable", {}},
                                {control + "\\ToolboxBitmap32", {{"", library + ", 102"}}},
                                {control + "\\MiscStatus", {{"", "0"}}},
                                {control + "\\MiscStatus\\1", {{"", "131473"}}},
                                {control + "\\Version", {{"", "1.0"}}},
                            });
    addServerKeys(keys, kProtocol, library);
    const std::string protocolId = braced(kProtocolClassId);
    for (std::string_view scheme : {"jpip", "wvxlet"})
        keys.push_back({joined(kHandlers, scheme),
                        {{"", joined(scheme, ": pluggable protocol")}, {"CLSID", protocolId}}});
    return keys;
}

// A row with the extension "*" makes no key of that name: it would claim every file type of the
// user for the control.
std::vector<KeyEntry> fileTypeKeys(const FileType& type, const std::string& command,
                                   const std::string& icon) {
    const std::string progId(type.progId);
    std::vector<KeyEntry> keys{
        {progId, {{"", std::string(type.description)}}},
        {progId + "\\Shell\\Open\\Command", {{"", command}}},
        {progId + "\\DefaultIcon", {{"", icon}}},
    };
    if (type.extension != "*")
        keys.push_back({std::string(type.extension),
                        {{"", progId}, {"Content Type", std::string(type.mimeType)}}});
    keys.push_back(
        {joined(kMimeTypes, type.mimeType),
         {{"Extension", std::string(type.extension)}, {"CLSID", braced(kControlClassId)}}});
    if (type.extension != "*")
        keys.push_back(
            {classKey(kControlClassId) + "\\EnableFullPage\\" + std::string(type.extension), {}});
    return keys;
}

std::vector<KeyEntry> categoryKeys() {
    std::vector<KeyEntry> keys;
    for (const Category& category : kCategories)
        keys.push_back({"Component Categories\\" + braced(category.id),
                        {{"409", std::string(category.description)}}});
    for (const Category& category : kCategories)
        keys.push_back(
            {classKey(kControlClassId) + "\\Implemented Categories\\" + braced(category.id), {}});
    return keys;
}

// The library's path with the icon's resource index when the library is there, else its file
// name alone.
std::string iconText(const std::string& library, std::string_view index) {
    struct stat st;
    if (::stat(library.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return library + std::string(index);
    const std::size_t slash = library.rfind('/');
    const std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
    return name.empty() ? std::string(kLibraryFileName) : name;
}

long writeRegistry(const RegistrationOptions& options) {
    if (const long status = writeKeys(serverKeys(options.libraryPath)))
        return status;
    const std::string command = "\"" + options.hostPath + "\" --src \"%1\"";
    for (const FileType& type : kFileTypes) {
        if (const long status = writeKeys(
                fileTypeKeys(type, command, iconText(options.libraryPath, type.iconIndex))))
            return status;
    }
    return writeKeys(categoryKeys());
}

long removeTree(const std::string& path) {
    const long status = registry::deleteTree(Hive::ClassesRoot, path);
    return status == win32::FileNotFound ? 0 : status;
}

// Removes the key, if it is there, when `remove` says so of it.
template <class Predicate>
long removeWhen(const std::string& path, Predicate&& remove) {
    RegKey key;
    const long status = RegKey::open(Hive::ClassesRoot, path, registry::Access::Read, key);
    if (status == win32::FileNotFound)
        return 0;
    if (status != 0)
        return status;
    return remove(key) ? removeTree(path) : 0;
}

// Keeps the key when its value `name` now names another ProgID or class than ours: another
// program has taken the key over since.
long removeUnlessTaken(const std::string& path, std::string_view name, std::string_view ours) {
    return removeWhen(path, [&](const RegKey& key) {
        std::string value;
        const long query = key.queryString(name, value, std::size_t{1} << 16);
        return query == win32::FileNotFound ||
               (query == 0 && platform::equalsAsciiCase(value, ours));
    });
}

bool implementedByAnyClass(std::string_view category) {
    RegKey classes;
    if (RegKey::open(Hive::ClassesRoot, "CLSID", registry::Access::Read, classes) != 0)
        return false;
    std::string name;
    for (std::uint32_t i = 0; classes.enumSubkey(i, name) == 0; ++i) {
        RegKey implemented;
        if (RegKey::open(Hive::ClassesRoot,
                         "CLSID\\" + name + "\\Implemented Categories\\" + braced(category),
                         registry::Access::Read, implemented) == 0)
            return true;
    }
    return false;
}

// Parents that registration may have made: each goes once it holds nothing at all, innermost
// first, so a user who had none of them is left with none.
constexpr std::array<std::string_view, 7> kSharedParents{
    "CLSID",     "MIME\\DataBase\\Content Type", "MIME\\DataBase", "MIME", "PROTOCOLS\\Handler",
    "PROTOCOLS", "Component Categories"};

long removeIfEmpty(std::string_view path) {
    return removeWhen(std::string(path), [](const RegKey& key) {
        std::string name;
        return key.enumSubkey(0, name) == win32::NoMoreItems &&
               key.enumValue(0, name) == win32::NoMoreItems;
    });
}

// Goes on past a failure, keeping the first one and the registry's words of it.
class FirstRegistryFailure {
public:
    void operator()(long status) {
        if (m_status == 0 && status != 0) {
            m_status = status;
            m_words = registry::lastRegistryRefusal();
        }
    }
    long status() const { return m_status; }
    const std::string& words() const { return m_words; }

private:
    long m_status = 0;
    std::string m_words;
};

long removeRegistry(std::string& words) {
    FirstRegistryFailure first;
    for (const FileType& type : kFileTypes) {
        first(removeTree(std::string(type.progId)));
        if (type.extension != "*")
            first(removeUnlessTaken(std::string(type.extension), "", type.progId));
        first(
            removeUnlessTaken(joined(kMimeTypes, type.mimeType), "CLSID", braced(kControlClassId)));
    }
    for (const Server& server : {kControl, kProtocol}) {
        first(removeTree(std::string(server.progId)));
        first(removeTree(std::string(server.independentProgId)));
        first(removeTree(classKey(server.classId)));
    }
    for (std::string_view scheme : {"jpip", "wvxlet"})
        first(removeUnlessTaken(joined(kHandlers, scheme), "CLSID", braced(kProtocolClassId)));
    // The categories are shared by every control that is safe to script or initialise.
    for (const Category& category : kCategories) {
        if (!implementedByAnyClass(category.id))
            first(removeTree("Component Categories\\" + braced(category.id)));
    }
    for (std::string_view parent : kSharedParents)
        first(removeIfEmpty(parent));
    words = first.words();
    return first.status();
}

// The open command puts the host's path in double quotes, which a path holding one would end;
// registry texts and desktop entry lines hold no control characters.
bool isUsablePath(const std::string& path) {
    return path.starts_with('/') && std::none_of(path.begin(), path.end(), [](char c) {
               return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
           });
}

// A failure of the registry, with its words (those of the call that failed last) in a note.
int registryFailure(const RegistrationOptions& options, long status,
                    const std::string& words = registry::lastRegistryRefusal()) {
    if (!words.empty() && options.note)
        options.note(words);
    return failure(status);
}

} // namespace

int registerServer(const RegistrationOptions& options) {
    if (!isUsablePath(options.hostPath) || !isUsablePath(options.libraryPath))
        return failure(win32::InvalidParameter);
    detail::DesktopFolders folders;
    if (const int status = detail::findDesktopFolders(options, folders))
        return status;
    // Held to the end: another registration or unregistration of the user's waits for this one
    // (its keys would vanish under ours, and two runs of update-mime-database on one folder race
    // in their renames). Taken before any edit of a hive, whose own lock comes after it.
    registry::HiveSession session;
    if (const long status = registry::HiveSession::begin(Hive::ClassesRoot, session))
        return registryFailure(options, status);
    if (const long status = writeRegistry(options))
        return registryFailure(options, status);
    return detail::writeDesktopFiles(options, folders);
}

int unregisterServer(const RegistrationOptions& options) {
    detail::DesktopFolders folders;
    if (const int status = detail::findDesktopFolders(options, folders))
        return status;
    // As in registerServer.
    registry::HiveSession session;
    if (const long status = registry::HiveSession::begin(Hive::ClassesRoot, session))
        return registryFailure(options, status);
    std::string words;
    const long registryStatus = removeRegistry(words);
    const int registryResult =
        registryStatus != 0 ? registryFailure(options, registryStatus, words) : 0;
    const int filesStatus = detail::removeDesktopFiles(options, folders);
    return registryResult != 0 ? registryResult : filesStatus;
}

} // namespace Parvix
