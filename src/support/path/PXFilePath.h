#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace Parvix {

// Encoding flags of the constructors that take narrow text.
inline constexpr int PXPathAnsi = 0;
inline constexpr int PXPathUtf8 = 1;

namespace detail {

// A conversion of a path's text built on first use. Two threads may both build one; the first
// to publish wins and the other's is dropped, so readers never lock.
template <class Char>
class PXPathCache {
public:
    PXPathCache() = default;
    PXPathCache(const PXPathCache&) = delete;
    PXPathCache& operator=(const PXPathCache&) = delete;
    ~PXPathCache() { drop(); }

    void drop() { delete[] m_text.exchange(nullptr); }

    template <class Make>
    const Char* get(Make make) const {
        if (const Char* text = m_text.load(std::memory_order_acquire))
            return text;
        std::unique_ptr<Char[]> made = make();
        if (!made)
            return nullptr;
        Char* expected = nullptr;
        if (m_text.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            return made.release();
        return expected;
    }

private:
    mutable std::atomic<Char*> m_text{nullptr};
};

} // namespace detail

// A file-system path, kept as UTF-8 text: null after the empty constructor, possibly present but
// empty (both count as empty). Both '/' and '\' separate components; joins insert '\'. The
// UTF-16 and ANSI forms are built when first asked for and dropped whenever the text changes.
// Several threads may read one path at once; changing it while another reads is not allowed.
class PXFilePath {
public:
    PXFilePath() = default;
    // `encoding` PXPathUtf8 takes the text as it is; any other value converts it from the ANSI
    // code page. A null text gives a null path; so does a copy that cannot be allocated. Text
    // that does not convert whole (here and from UTF-16) is kept as ill-formed UTF-8, never cut
    // short: such a path has no platform forms and every file operation refuses it.
    PXFilePath(const char* text, int encoding);
    // Each text converted as `encoding` says, then joined (setJoined). Throws PXUtilException
    // with Status::NullArgument for a null first text, with Status::NoMemory when memory runs
    // out.
    PXFilePath(const char* text1, const char* text2, int encoding);
    PXFilePath(const char* text1, const char* text2, const char* text3, int encoding);
    explicit PXFilePath(const char16_t* text);
    PXFilePath(const PXFilePath& path1, const PXFilePath& path2);
    PXFilePath(const PXFilePath& path1, const PXFilePath& path2, const PXFilePath& path3);

    // Copies take the UTF-8 text only; an allocation failure leaves the target null.
    PXFilePath(const PXFilePath& other);
    PXFilePath& operator=(const PXFilePath& other);
    PXFilePath(PXFilePath&& other) noexcept;
    PXFilePath& operator=(PXFilePath&& other) noexcept;
    ~PXFilePath() = default;

    // The text becomes part1, then part2 when given, then part3 when given too. Before each
    // further part the trailing separators built so far are dropped and one '\' is put in; the
    // part keeps its own leading separators. A part may be this path's own text. Throws
    // PXUtilException with Status::NoMemory when memory runs out.
    void setJoined(const char* part1, const char* part2 = nullptr, const char* part3 = nullptr);

    // Null when the path is null. The platform forms are null as well when the text is not
    // well-formed UTF-8.
    const char* utf8Path() const { return m_text ? m_text->c_str() : nullptr; }
    const char16_t* utf16Path() const;
    const char* ansiPath() const;
    bool isEmpty() const { return !m_text || m_text->empty(); }

    // The folder part: C:\dir\file gives C:\dir, C:\ gives C:\, a bare name (or nothing) gives
    // ".". Throws PXUtilException with Status::NoMemory when memory runs out.
    PXFilePath parent() const;
    // The part after the last separator, pointing into this path's text; trailing separators
    // belong to it (a\b\ gives b\) and a drive root names itself. "" for a null path.
    const char* fileName() const;
    // Begins with two separators (\\server\share) or with a letter, ':' and a separator.
    bool isAbsolute() const;
    // The text after the last '.' of the whole text, not only of the file name (C:\a.b\c gives
    // b\c); "" when there is none. Points into this path's text.
    const char* extension() const;
    // The text up to the last '.' of the file name (all of it when the name has none), then '.'
    // and `extension` (null counts as empty); the '.' is always written. Throws
    // PXUtilException with Status::NoMemory when memory runs out.
    PXFilePath withExtension(const char* extension) const;

private:
    static PXFilePath fromText(std::string text);
    void assignText(std::optional<std::string> text);
    const std::string& textOrEmpty() const;

    std::optional<std::string> m_text;
    detail::PXPathCache<char> m_ansi;
    detail::PXPathCache<char16_t> m_utf16;
};

} // namespace Parvix
