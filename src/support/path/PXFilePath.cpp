#include "support/path/PXFilePath.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/path/PXTextEncoding.h"

namespace Parvix {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the last component begins: trailing separators are skipped (a drive root's separator
// is kept), then the scan goes back to just after the last separator, or to 0.
std::size_t lastComponentStart(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && isSeparator(s[n - 1])) {
        if (n > 1 && s[n - 2] == ':')
            break;
        --n;
    }
    while (n > 0 && !isSeparator(s[n - 1]))
        --n;
    return n;
}

// Narrow text as UTF-8. ANSI text that does not convert whole is kept as it came: the code page
// is UTF-8 here, so it stays ill-formed UTF-8, which every file operation refuses, where the
// converted prefix would name another file. Throws PXUtilException(Status::NoMemory) when memory
// runs out.
std::string narrowToUtf8(const char* text, int encoding) {
    if (encoding == PXPathUtf8 || !isWellFormedUtf8(text))
        return text;
    const auto converted = ansiToUtf8(text);
    if (!converted)
        throw PXUtilException(Status::NoMemory);
    return converted.get();
}

} // namespace

PXFilePath::PXFilePath(const char* text, int encoding) {
    if (text && statusOfVoid([&] { m_text.emplace(narrowToUtf8(text, encoding)); }) != Status::Ok)
        m_text.reset();
}

PXFilePath::PXFilePath(const char* text1, const char* text2, int encoding)
    : PXFilePath(text1, text2, nullptr, encoding) {}

PXFilePath::PXFilePath(const char* text1, const char* text2, const char* text3, int encoding) {
    if (!text1)
        throw PXUtilException(Status::NullArgument);
    throwingNoMemory([&] {
        const std::string part1 = narrowToUtf8(text1, encoding);
        const std::optional<std::string> part2 =
            text2 ? std::optional(narrowToUtf8(text2, encoding)) : std::nullopt;
        const std::optional<std::string> part3 =
            text3 ? std::optional(narrowToUtf8(text3, encoding)) : std::nullopt;
        setJoined(part1.c_str(), part2 ? part2->c_str() : nullptr,
                  part3 ? part3->c_str() : nullptr);
    });
}

PXFilePath::PXFilePath(const char16_t* text) {
    if (!text)
        return;
    // Lenient: an unpaired surrogate stays in the text as an ill-formed sequence, which every
    // file operation refuses, where the strict prefix would name another file.
    const auto converted = utf16ToUtf8(text, PXConversionMode::Lenient);
    if (converted && statusOfVoid([&] { m_text.emplace(converted.get()); }) != Status::Ok)
        m_text.reset();
}

PXFilePath::PXFilePath(const PXFilePath& path1, const PXFilePath& path2) {
    setJoined(path1.textOrEmpty().c_str(), path2.utf8Path());
}

PXFilePath::PXFilePath(const PXFilePath& path1, const PXFilePath& path2, const PXFilePath& path3) {
    setJoined(path1.textOrEmpty().c_str(), path2.utf8Path(), path3.utf8Path());
}

PXFilePath::PXFilePath(const PXFilePath& other) {
    if (statusOfVoid([&] { m_text = other.m_text; }) != Status::Ok)
        m_text.reset();
}

PXFilePath& PXFilePath::operator=(const PXFilePath& other) {
    if (this != &other && statusOfVoid([&] { assignText(other.m_text); }) != Status::Ok)
        assignText(std::nullopt);
    return *this;
}

PXFilePath::PXFilePath(PXFilePath&& other) noexcept : m_text(std::move(other.m_text)) {
    other.assignText(std::nullopt);
}

PXFilePath& PXFilePath::operator=(PXFilePath&& other) noexcept {
    if (this != &other) {
        assignText(std::move(other.m_text));
        other.assignText(std::nullopt);
    }
    return *this;
}

void PXFilePath::assignText(std::optional<std::string> text) {
    m_ansi.drop();
    m_utf16.drop();
    m_text = std::move(text);
}

PXFilePath PXFilePath::fromText(std::string text) {
    PXFilePath path;
    path.m_text = std::move(text);
    return path;
}

const std::string& PXFilePath::textOrEmpty() const {
    static const std::string empty;
    return m_text ? *m_text : empty;
}

void PXFilePath::setJoined(const char* part1, const char* part2, const char* part3) {
    throwingNoMemory([&] {
        // Built aside first: a part may be this path's own text.
        std::string joined = part1 ? part1 : "";
        const auto append = [&joined](const char* part) {
            while (!joined.empty() && isSeparator(joined.back()))
                joined.pop_back();
            joined += '\\';
            joined += part;
        };
        if (part2) {
            append(part2);
            if (part3)
                append(part3);
        }
        assignText(std::move(joined));
    });
}

// A text that does not convert whole has no platform form: the converted prefix would name
// another file.
const char16_t* PXFilePath::utf16Path() const {
    if (!m_text)
        return nullptr;
    return m_utf16.get([this] {
        return isWellFormedUtf8(m_text->c_str()) ? utf8ToUtf16(m_text->c_str()) : nullptr;
    });
}

const char* PXFilePath::ansiPath() const {
    if (!m_text)
        return nullptr;
    return m_ansi.get([this] {
        return isWellFormedUtf8(m_text->c_str()) ? utf8ToAnsi(m_text->c_str()) : nullptr;
    });
}

PXFilePath PXFilePath::parent() const {
    return throwingNoMemory([this] {
        const std::string& s = textOrEmpty();
        std::size_t n = lastComponentStart(s);
        if (n == 0)
            return fromText(!s.empty() && isSeparator(s[0]) ? s.substr(0, 1) : ".");
        if (n > 1 && s[n - 2] != ':')
            --n;
        return fromText(s.substr(0, n));
    });
}

const char* PXFilePath::fileName() const {
    const std::string& s = textOrEmpty();
    const std::size_t n = lastComponentStart(s);
    if (n > 1 && s[n - 2] == ':' && n == s.size())
        return s.c_str();
    return s.c_str() + n;
}

bool PXFilePath::isAbsolute() const {
    const std::string& s = textOrEmpty();
    if (s.size() >= 2 && isSeparator(s[0]) && isSeparator(s[1]))
        return true;
    return s.size() >= 3 && isAsciiLetter(s[0]) && s[1] == ':' && isSeparator(s[2]);
}

const char* PXFilePath::extension() const {
    const std::string& s = textOrEmpty();
    const auto dot = s.rfind('.');
    return dot == std::string::npos ? s.c_str() + s.size() : s.c_str() + dot + 1;
}

PXFilePath PXFilePath::withExtension(const char* extension) const {
    return throwingNoMemory([this, extension] {
        const std::string& s = textOrEmpty();
        const std::size_t nameStart = std::size_t(fileName() - s.c_str());
        const auto dot = s.rfind('.');
        std::string out = dot != std::string::npos && dot >= nameStart ? s.substr(0, dot) : s;
        out += '.';
        out += extension ? extension : "";
        return fromText(std::move(out));
    });
}

} // namespace Parvix
