/*
 * Reads and writes the text form of a hive. A line "[a\b]" opens the key with that full backslash
 * path, and each line after it adds a value to that key: a quoted name, or @ for the empty name,
 * then '=', then a quoted text or dword: with eight hex digits. parseHive walks the text one line
 * at a time and sends value lines to the key opened last. A key is accepted only when its parent
 * is already there. formatHive writes parents before their subkeys with full paths, and
 * appendQuoted escapes exactly what takeQuoted unescapes, so its output parses back to the same
 * tree.
 */
#include "platform/registry/HiveFile_internal.h"

#include "platform/locale/AsciiCase.h"
#include "platform/registry/Registry.h"

#include <algorithm>

namespace Parvix::platform::registry::detail {

namespace {

constexpr std::string_view kDwordPrefix = "dword:";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Unsigned, so bytes above 0x7F sort after every ASCII byte instead of before it, as a signed char
// would.
unsigned char foldAscii(char c) {
    return static_cast<unsigned char>(asciiLower(c));
}

// Either case: 'B' and 'b' both give 11; any other character gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const unsigned char folded = foldAscii(c);
    return folded >= 'a' && folded <= 'f' ? folded - 'a' + 10 : -1;
}

// An empty line also counts as blank, which keeps parseHive from reading front() of an empty line.
bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A quoted text at the start of `rest`, unescaped into `out`; `rest` is left after the closing
// quote.
bool takeQuoted(std::string_view& rest, std::string& out) {
    if (rest.empty() || rest.front() != '"')
        return false;
    out.clear();
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            rest.remove_prefix(i + 1);
            // A raw NUL byte between the quotes is refused, since no name or text may hold one.
            return isText(out);
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte leaves no escape to read.
        if (++i == rest.size())
            return false;
        // Only \\, \" and \n are escapes, the three that appendQuoted writes.
        switch (rest[i]) {
        case '\\':
        case '"':
            out += rest[i];
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return false;
        }
    }
    // The line ended before the closing quote.
    return false;
}

// Exactly eight hex digits and nothing after them.
bool takeDword(std::string_view rest, std::uint32_t& value) {
    if (!rest.starts_with(kDwordPrefix))
        return false;
    rest.remove_prefix(kDwordPrefix.size());
    if (rest.size() != 8)
        return false;
    value = 0;
    for (const char c : rest) {
        const int digit = hexValue(c);
        if (digit < 0)
            return false;
        // Four bits per digit, so eight digits fill 32 bits exactly: "dword:0000002a" gives
        // 2<<4|10 = 42.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool parseValueLine(std::string_view line, Key& key) {
    std::string name;
    // '@' names the key's default value, kept under the empty name, so @ and "" count as the same
    // name.
    if (line.starts_with('@'))
        line.remove_prefix(1);
    else if (!takeQuoted(line, name) || !isValueName(name))
        return false;
    if (!line.starts_with('='))
        return false;
    line.remove_prefix(1);
    Value value;
    if (line.starts_with('"')) {
        // Nothing may follow the closing quote; takeDword likewise refuses anything after its
        // eight digits.
        if (!takeQuoted(line, value.text) || !line.empty())
            return false;
    } else if (takeDword(line, value.dword)) {
        value.isDword = true;
    } else {
        return false;
    }
    // False when the key already has this name in any case, so a value named twice fails the file.
    return key.values.emplace(std::move(name), std::move(value)).second;
}

// "[a\b\c]" finds a\b below the root and adds c to it; null when a\b is missing, when c already
// exists, or when the path does not split.
Key* parseKeyLine(std::string_view line, Key& root) {
    if (line.size() < 2 || line.back() != ']')
        return nullptr;
    std::vector<std::string> names;
    if (!splitKeyPath(line.substr(1, line.size() - 2), names))
        return nullptr;
    // names is not empty here, since splitKeyPath refuses an empty path.
    Key* parent = findKey(root, std::span(names).first(names.size() - 1));
    if (!parent)
        return nullptr;
    // The placeholder lets a duplicate be found before a Key is allocated.
    auto [entry, added] = parent->subkeys.emplace(std::move(names.back()), nullptr);
    if (!added)
        return nullptr;
    entry->second = std::make_unique<Key>();
    return entry->second.get();
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
}

void appendValue(std::string& out, const std::string& name, const Value& value) {
    if (name.empty())
        out += '@';
    else
        appendQuoted(out, name);
    out += '=';
    if (value.isDword) {
        out += kDwordPrefix;
        for (int shift = 28; shift >= 0; shift -= 4)
            out += kHexDigits[(value.dword >> shift) & 0xf];
    } else {
        appendQuoted(out, value.text);
    }
    out += '\n';
}

// `path` is the key's full path on entry and is given back unchanged.
void appendSubkeys(std::string& out, std::string& path, const Key& key) {
    for (const auto& [name, subkey] : key.subkeys) {
        // The path is cut back to this mark after the subkey's subtree, so each sibling starts
        // from the parent's path.
        const std::size_t mark = path.size();
        // Keys directly below the root get no leading backslash.
        if (!path.empty())
            path += '\\';
        path += name;
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [valueName, value] : subkey->values)
            appendValue(out, valueName, value);
        appendSubkeys(out, path, *subkey);
        path.resize(mark);
    }
}

} // namespace

// A name and its other-case spelling are each not less than the other, so the maps treat them as
// one name.
bool AsciiCaseLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return foldAscii(x) < foldAscii(y); });
}

bool isText(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

bool isValueName(std::string_view name) {
    return name.size() <= kMaxValueNameBytes && isText(name);
}

// "a\b" gives {"a", "b"}. A leading, trailing or doubled backslash makes an empty name and fails.
// Depth is checked before each name is added, so at most kMaxKeyDepth names come out.
bool splitKeyPath(std::string_view path, std::vector<std::string>& names) {
    names.clear();
    std::size_t start = 0;
    while (true) {
        // The last name has no backslash after it: find gives npos, clamped to the path's end.
        const std::size_t end = std::min(path.find('\\', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        // A key line ends at the line's end, so a name cannot hold a line break.
        if (name.empty() || name.size() > kMaxKeyNameBytes ||
            name.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos ||
            names.size() == kMaxKeyDepth)
            return false;
        names.emplace_back(name);
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

// With no names, the root itself is returned.
Key* findKey(Key& root, std::span<const std::string> names) {
    Key* key = &root;
    for (const std::string& name : names) {
        const auto found = key->subkeys.find(name);
        if (found == key->subkeys.end())
            return nullptr;
        key = found->second.get();
    }
    return key;
}

long parseHive(std::string_view text, Key& root) {
    if (text.size() > kMaxHiveBytes)
        return win32::BadDb;
    // A file edited by hand may start with a byte-order mark and end its lines in CR LF: both
    // are read as the editor meant them. No line we write ends in a CR (it ends in a quote, a
    // digit or a bracket), so dropping one before the line break loses nothing.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    // Null until the first key line, so a value line before any key fails the file.
    Key* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // min keeps a last line with no line break from stepping past the end.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (isBlank(line))
            continue;
        if (line.front() == '[')
            current = parseKeyLine(line, root);
        else if (!current || !parseValueLine(line, *current))
            return win32::BadDb;
        // A key line that failed leaves current null.
        if (!current)
            return win32::BadDb;
    }
    return 0;
}

// The root gets no line of its own and none of its values are written, matching parseHive, which
// takes values only after a key line.
std::string formatHive(const Key& root) {
    std::string out;
    std::string path;
    appendSubkeys(out, path, root);
    return out;
}

} // namespace Parvix::platform::registry::detail
