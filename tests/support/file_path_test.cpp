/*
 * Pins down the text rules of PXFilePath and worldFileExtension through table-driven cases: how
 * parts join with one backslash, which texts count as absolute, and how parent, file name and
 * extension are cut. It also checks how the UTF-8 text, the UTF-16 and ANSI forms and the null
 * path relate. Each join row is run through every construction route the class offers, so the
 * constructors and setJoined must agree. Later tests check that the cached platform forms follow
 * every change of text, are not carried over by copies, and come out as one shared pointer when
 * many threads ask at once.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXWorldFileExtension.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// Builds a path from UTF-8 text, so the tables can be written as narrow literals.
PXFilePath utf8(const char* text) {
    return PXFilePath(text, PXPathUtf8);
}

// Turns a path into a comparable string; a null path becomes "<null>", which no table row expects,
// so a path that lost its text fails the comparison visibly.
std::string text(const PXFilePath& path) {
    return path.utf8Path() ? path.utf8Path() : "<null>";
}

// Trailing separators of a part are trimmed and one backslash put before the next part, while
// leading separators of the next part stay. Traced: "C:/data//" loses both slashes and gets '\\',
// then "sub/" loses its slash, giving "C:/data\\sub\\f.tif". An empty first part still gets the
// backslash ("\\x"), and without a second part the first is kept as given, trailing '\\' included.
TEST(FilePath, JoinsPutOneBackslashBetweenParts) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\data\\", "a.wx3", nullptr, "C:\\data\\a.wx3"},
        {"C:\\data", "\\a.wx3", nullptr, "C:\\data\\\\a.wx3"}, // the part keeps its separator
        {"", "x", nullptr, "\\x"},
        {"C:/data//", "sub/", "f.tif", "C:/data\\sub\\f.tif"},
        {"C:\\", "x", nullptr, "C:\\x"},
        {"a", nullptr, "ignored", "a"}, // a third part only follows a second
        {"a\\", nullptr, nullptr, "a\\"},
    };
    // Each row goes through three routes: the text constructor, setJoined on a null path, and the
    // constructor taking PXFilePath parts, where a null text becomes a default-built path. All
    // three must give the same text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(text(PXFilePath(c.a, c.b, c.c, PXPathUtf8)), c.joined);
        PXFilePath path;
        path.setJoined(c.a, c.b, c.c);
        EXPECT_EQ(text(path), c.joined);
        const PXFilePath b = c.b ? utf8(c.b) : PXFilePath();
        const PXFilePath cc = c.c ? utf8(c.c) : PXFilePath();
        EXPECT_EQ(text(PXFilePath(utf8(c.a), b, cc)), c.joined);
    }
    // The two-part overloads follow the same rule.
    EXPECT_EQ(text(PXFilePath("dir", "f", PXPathUtf8)), "dir\\f");
    EXPECT_EQ(text(PXFilePath(utf8("dir"), utf8("f"))), "dir\\f");
}

// setJoined is handed pointers into the very text it replaces; the expected result needs every
// part read before the old text goes away.
TEST(FilePath, AJoinMayUseThePathsOwnText) {
    PXFilePath path = utf8("dir");
    path.setJoined(path.utf8Path(), path.utf8Path(), path.utf8Path());
    EXPECT_EQ(text(path), "dir\\dir\\dir");
}

// A null first part throws PXUtilException with Status::NullArgument, whereas a null single text
// just makes a null path (see NullAndEmptyPaths).
TEST(FilePath, ANullFirstTextIsRefused) {
    try {
        PXFilePath path(nullptr, "x", PXPathUtf8);
        FAIL() << "no exception";
    } catch (const PXUtilException& e) {
        EXPECT_EQ(e.status(), Status::NullArgument);
    }
}

// Absolute means two leading separators of either kind ("/\\x" counts), or a letter, ':' and a
// separator. A single leading separator ("\\dir\\f", even "/tmp/x"), a drive without a separator
// ("C:f", "C:"), or a digit before ':' is relative, and so is the null path.
TEST(FilePath, IsAbsolute) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"\\\\srv\\share\\f", true},
        {"C:/f", true},
        {"c:\\f", true},
        {"/\\x", true},
        {"\\dir\\f", false},
        {"C:f", false},
        {"dir\\f", false},
        {"/tmp/x", false},
        {"1:\\f", false},
        {"", false},
        {"C:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(c.path).isAbsolute(), c.absolute) << c.path;
    EXPECT_FALSE(PXFilePath().isAbsolute());
}

// The parent is the text before the last separator, but a root keeps its separator ("C:\\file"
// gives "C:\\"), a root is its own parent and name, and text with no separator has parent ".". A
// trailing separator is not stripped first, so "a\\b\\" gives parent "a" and name "b\\".
TEST(FilePath, ParentAndFileName) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\dir\\file", "C:\\dir", "file"},
        {"C:\\file", "C:\\", "file"},
        {"C:\\", "C:\\", "C:\\"},
        {"\\\\server\\share", "\\\\server", "share"},
        {"a\\b\\", "a", "b\\"},
        {"dir\\", ".", "dir\\"},
        {"\\file", "\\", "file"},
        {"file", ".", "file"},
        {"/", "/", "/"},
        {"", ".", ""},
        {"/tmp/x/y.tif", "/tmp/x", "y.tif"},
        {"C:/a/b", "C:/a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PXFilePath path = utf8(c.path);
        EXPECT_EQ(text(path.parent()), c.parent);
        EXPECT_STREQ(path.fileName(), c.name);
    }
    EXPECT_EQ(text(PXFilePath().parent()), ".");
    EXPECT_STREQ(PXFilePath().fileName(), "");
}

// extension() looks for the last '.' in the whole text, even across separators, so "C:\\a.b\\c"
// reports "b\\c". withExtension replaces only a dot inside the file name and otherwise appends,
// giving "C:\\a.b\\c.tfw". It reuses a trailing dot ("trail." gives "trail.x"), and a null
// replacement leaves the bare dot ("a.tif" gives "a.").
TEST(FilePath, ExtensionAndWithExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* replacement;
        const char* replaced;
    };
    const Case cases[] = {
        {"C:\\a.b\\c", "b\\c", "tfw", "C:\\a.b\\c.tfw"}, // the search is not kept to the name
        {"img.tif", "tif", "tfw", "img.tfw"},
        {"a.tif", "tif", nullptr, "a."},
        {"", "", nullptr, "."},
        {"dir.x\\file", "x\\file", "y", "dir.x\\file.y"},
        {"noext", "", "j2w", "noext.j2w"},
        {"a.b.c", "c", "w", "a.b.w"},
        {"trail.", "", "x", "trail.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PXFilePath path = utf8(c.path);
        EXPECT_STREQ(path.extension(), c.extension);
        EXPECT_EQ(text(path.withExtension(c.replacement)), c.replaced);
    }
    EXPECT_STREQ(PXFilePath().extension(), "");
    EXPECT_EQ(text(PXFilePath().withExtension("x")), ".x");
}

// A default path is null in every form, and so is one built from a null text of either width. An
// empty text still counts as isEmpty, yet it has a non-null UTF-8 text and an empty UTF-16 form.
TEST(FilePath, NullAndEmptyPaths) {
    const PXFilePath none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.utf8Path(), nullptr);
    EXPECT_EQ(none.utf16Path(), nullptr);
    EXPECT_EQ(none.ansiPath(), nullptr);
    EXPECT_EQ(PXFilePath(static_cast<const char*>(nullptr), PXPathUtf8).utf8Path(), nullptr);
    EXPECT_EQ(PXFilePath(static_cast<const char16_t*>(nullptr)).utf8Path(), nullptr);
    const PXFilePath empty = utf8("");
    EXPECT_TRUE(empty.isEmpty());
    ASSERT_NE(empty.utf8Path(), nullptr);
    EXPECT_EQ(std::u16string(empty.utf16Path()), u"");
}

// UTF-16 input is stored as UTF-8 text, and here the ANSI form equals the UTF-8 text byte for
// byte. ANSI input is taken unchanged as the UTF-8 text.
TEST(FilePath, TextsInEveryEncoding) {
    const PXFilePath fromUtf16(u"C:\\donn\u00E9es\\\U0001F30D.tif");
    EXPECT_EQ(text(fromUtf16), "C:\\donn\xC3\xA9"
                               "es\\\xF0\x9F\x8C\x8D.tif");
    EXPECT_EQ(std::u16string(fromUtf16.utf16Path()), u"C:\\donn\u00E9es\\\U0001F30D.tif");
    EXPECT_STREQ(fromUtf16.ansiPath(), fromUtf16.utf8Path());
    EXPECT_EQ(text(PXFilePath("caf\xC3\xA9", PXPathAnsi)), "caf\xC3\xA9");

    // Text that does not convert whole is kept whole, never cut where the conversion stops:
    // the cut text would name another file. Such a path has no platform forms.
    const PXFilePath raw = utf8("ab\xFF"
                                "cd");
    EXPECT_EQ(text(raw), "ab\xFF"
                         "cd");
    EXPECT_EQ(raw.utf16Path(), nullptr);
    EXPECT_EQ(raw.ansiPath(), nullptr);
    EXPECT_EQ(text(PXFilePath("ab\xFF"
                              "cd",
                              PXPathAnsi)),
              "ab\xFF"
              "cd");
    // A join with an ill-formed part keeps its bytes too and adds the backslash as usual.
    EXPECT_EQ(text(PXFilePath("ab\xFF", "cd", PXPathAnsi)), "ab\xFF\\cd");
    // An unpaired surrogate stays as the (ill-formed) 3-byte sequence of its value.
    const PXFilePath lone(u"ab\xD800"
                          u"cd");
    EXPECT_EQ(text(lone), "ab\xED\xA0\x80"
                          "cd");
    // Though built from UTF-16, the lone surrogate leaves the path with no UTF-16 form, just like
    // the ill-formed UTF-8 text above.
    EXPECT_EQ(lone.utf16Path(), nullptr);
}

// Each form is cached and must be rebuilt after every change of text: setJoined, copy assignment,
// move, and assignment to a moved-from path.
TEST(FilePath, CachesFollowTheText) {
    PXFilePath path = utf8("one");
    EXPECT_EQ(std::u16string(path.utf16Path()), u"one");
    EXPECT_STREQ(path.ansiPath(), "one");
    path.setJoined("two");
    EXPECT_EQ(std::u16string(path.utf16Path()), u"two");
    EXPECT_STREQ(path.ansiPath(), "two");
    const PXFilePath other = utf8("three");
    (void)other.utf16Path();
    path = other;
    EXPECT_EQ(std::u16string(path.utf16Path()), u"three");
    EXPECT_NE(path.utf16Path(), other.utf16Path()); // copies take the text, not the caches
    PXFilePath moved = std::move(path);
    EXPECT_EQ(std::u16string(moved.utf16Path()), u"three");
    // A moved-from path must accept a new value and build fresh forms for it.
    path = utf8("four");
    EXPECT_EQ(std::u16string(path.utf16Path()), u"four");
}

// Eight threads ask for both forms at once. Every one must get the same pointer as a later call,
// so each form is built once and shared, not built per caller.
TEST(FilePath, ConcurrentReadersShareOneCache) {
    const PXFilePath path = utf8("C:\\shared\\path.wx3");
    std::vector<const char16_t*> wide(8);
    std::vector<const char*> ansi(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        threads.emplace_back([&, i] {
            wide[i] = path.utf16Path();
            ansi[i] = path.ansiPath();
        });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(wide[i], path.utf16Path());
        EXPECT_EQ(ansi[i], path.ansiPath());
    }
}

// The result is the extension's first and last character plus 'w', each letter keeping its case;
// in these rows the 'W' is capital only for "TIF". An extension shorter than two characters, or
// none, gives "xxx". The extension is found as extension() finds it, so "C:\\a.b\\c" gives "bcw".
TEST(WorldFileExtension, FirstAndLastLetterAndW) {
    struct Case {
        const char* image;
        const char* world;
    };
    const Case cases[] = {
        {"a.tif", "tfw"}, {"a.TIF", "TFW"},      {"a.Tif", "Tfw"}, {"a.jpeg", "jgw"},
        {"a.png", "pgw"}, {"a.j2k", "jkw"},      {"a.tIF", "tFw"}, {"a.x", "xxx"},
        {"a", "xxx"},     {"C:\\a.b\\c", "bcw"}, {"a.", "xxx"},
    };
    for (const Case& c : cases) {
        // Prefilled with '?' so the string comparison fails unless the call wrote all three
        // letters and the terminator.
        char out[4] = {'?', '?', '?', '?'};
        EXPECT_EQ(worldFileExtension(utf8(c.image), out), 0);
        EXPECT_STREQ(out, c.world) << c.image;
    }
    EXPECT_EQ(worldFileExtension(utf8("a.tif"), nullptr), Status::NoOutputBuffer);
}

} // namespace
} // namespace Parvix
