#pragma once

#include "platform/files/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::registry::detail {

// Orders names by their ASCII-folded bytes. Never the runtime's tolower or strcasecmp: under a
// Turkish locale they would not match 'I' with 'i'.
struct AsciiCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A registry of this program holds a few hundred bytes. The cap keeps a hostile or runaway file
// from costing more than a few hundred MiB once parsed.
inline constexpr std::size_t kMaxHiveBytes = kMaxSettingsFileBytes;
// Win32's own limits; the depth also bounds the recursion over the key tree.
inline constexpr std::size_t kMaxKeyNameBytes = 255;
inline constexpr std::size_t kMaxValueNameBytes = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

struct Value {
    bool isDword = false;
    std::uint32_t dword = 0;
    std::string text;
};

// The maps keep the case a name was first written in and find it in any case.
struct Key {
    std::map<std::string, Value, AsciiCaseLess> values;
    std::map<std::string, std::unique_ptr<Key>, AsciiCaseLess> subkeys;
};

// Splits a backslash path into key names. False for an empty path, an empty or over-long name,
// a name the file cannot hold, or a path deeper than kMaxKeyDepth.
bool splitKeyPath(std::string_view path, std::vector<std::string>& names);
bool isValueName(std::string_view name);
bool isText(std::string_view text);

// Null when a key on the way is missing.
Key* findKey(Key& root, std::span<const std::string> names);

// The hive file's text into `root` (which must be empty), with or without a UTF-8 byte-order mark
// and with LF or CR LF line ends: 0, or win32::BadDb for any line that
// does not parse, a key whose parent has not come before it, a key or value named twice, or a
// text longer than kMaxHiveBytes.
long parseHive(std::string_view text, Key& root);
// Keys depth first, parents before their subkeys, keys and values in AsciiCaseLess order, so
// the same content always gives the same bytes.
std::string formatHive(const Key& root);

} // namespace Parvix::platform::registry::detail
