#pragma once

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Parvix::platform::win32 {
// The further Win32 error numbers that the registry calls answer. Callers treat every answer
// but 0 and FileNotFound as "cannot open".
inline constexpr int InvalidHandle = 6;
inline constexpr int InvalidData = 13;
inline constexpr int NoMoreItems = 259;
inline constexpr int RegistryQuotaLimit = 613;
inline constexpr int BadDb = 1009;
inline constexpr int KeyDeleted = 1018;
} // namespace Parvix::platform::win32

namespace Parvix::platform::registry {

namespace detail {
struct Key;
}

// Each hive is one text file. HKCU and HKCR belong to the user ($XDG_CONFIG_HOME/tellura, else
// $HOME/.config/tellura); HKLM lives under the install prefix and is never written. A non-empty
// TELLURA_REGISTRY_ROOT holds all three instead.
enum class Hive { ClassesRoot, CurrentUser, LocalMachine };
// Write is full access.
enum class Access { Read, Write };

// An open key, as RegOpenKeyExA and RegCreateKeyExA give one. It answers queries from what its
// hive file held when it was opened, updated by its own writes; a fresh open sees every other
// writer's changes. Each write rewrites the hive file atomically under a lock beside it, so two
// processes writing at once both keep their values.
//
// Subkey paths are backslash-separated names below the hive's root; names of keys and values
// match in ASCII case only and keep the case they were first written in. The empty value name
// is the key's default value. Every call answers 0 or a Win32 error number; a closed
// (default-made or moved-from) key answers win32::InvalidHandle.
class RegKey {
public:
    RegKey();
    RegKey(RegKey&&) noexcept;
    RegKey& operator=(RegKey&&) noexcept;
    ~RegKey();

    // FileNotFound when the key (or the hive file) is not there, AccessDenied for write access
    // to HKLM or an unreadable file, BadDb for a malformed one. `out` is closed on failure.
    [[nodiscard]] static long open(Hive hive, std::string_view subkey, Access access, RegKey& out);
    // Opens the key with write access, making it and its missing parents first.
    [[nodiscard]] static long create(Hive hive, std::string_view subkey, RegKey& out);

    // InvalidData when the value is not of the asked type.
    [[nodiscard]] long queryDword(std::string_view name, std::uint32_t& value) const;
    // A text that does not fit bufferBytes together with its terminating zero counts as missing
    // (FileNotFound), as the callers' fixed buffers see it.
    [[nodiscard]] long queryString(std::string_view name, std::string& value,
                                   std::size_t bufferBytes) const;
    [[nodiscard]] long setDword(std::string_view name, std::uint32_t value);
    [[nodiscard]] long setString(std::string_view name, std::string_view value);
    // Subkeys in ASCII-case order; NoMoreItems past the last.
    [[nodiscard]] long enumSubkey(std::uint32_t index, std::string& name) const;
    // Names of values (the default value's is empty), in the same order and with the same end.
    [[nodiscard]] long enumValue(std::uint32_t index, std::string& name) const;
    [[nodiscard]] long deleteValue(std::string_view name);
    // Only a key without subkeys of its own (else AccessDenied), as RegDeleteKeyA.
    [[nodiscard]] long deleteSubkey(std::string_view subkey);

private:
    struct State;

    long edit(const std::function<long(detail::Key&)>& change);

    std::unique_ptr<State> m_state;
};

// Deletes the key with all its subkeys and values.
[[nodiscard]] long deleteTree(Hive hive, std::string_view subkey);

// Why the calling thread's last call above failed on a hive's file or lock file, in words that
// name the file (a FIFO in its place, a linked lock file, a line that does not parse); empty when
// the failure was of another kind or the last call did not fail there.
std::string lastRegistryRefusal();

// While one is held, no other for the same hive is, in this or any process: a series of edits
// (a registration, which also rewrites files of the desktop) runs whole before or after another
// one, where its single edits would interleave with the other's. Its lock file beside the hive's
// file is refused as a link, as the hive's own lock file is.
class HiveSession {
public:
    // Waits until the session is held. 0, or the Win32 error number of a lock file that cannot
    // be made, opened or locked (AccessDenied for HKLM, which is never written).
    [[nodiscard]] static long begin(Hive hive, HiveSession& out);

private:
    // The lock file, locked while it is open; none when no session is held.
    FileDescriptor m_lock;
};

} // namespace Parvix::platform::registry
