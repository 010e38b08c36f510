#include "image/georef/PXCoordinateSystemScreen_internal.h"

#include <optional>
#include <string>
#include <vector>

namespace Parvix::georef {

namespace {

// PROJ's WKT reader takes the typographic quotes too.
constexpr std::string_view kOpenQuote = "\xE2\x80\x9C";
constexpr std::string_view kCloseQuote = "\xE2\x80\x9D";

bool containsAsciiCase(std::string_view text, std::string_view word) {
    return findAsciiCase(text, word) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A node being read: its keyword, how many children came so far, and its first value (an
// extension's name).
struct Node {
    std::string keyword;
    std::size_t children = 0;
    std::string name;
};

class WktReader {
public:
    explicit WktReader(std::string_view text) : m_text(text) {}

    std::optional<bool> namesFile() {
        std::vector<Node> open;
        while (true) {
            skipSpace();
            if (m_at >= m_text.size())
                return std::nullopt;
            const char c = m_text[m_at];
            if (c == ']' || c == ')') {
                ++m_at;
                if (open.empty())
                    return std::nullopt;
                open.pop_back();
                if (open.empty())
                    break;
                ++open.back().children;
                continue;
            }
            if (c == ',') {
                if (open.empty())
                    return std::nullopt;
                ++m_at;
                continue;
            }
            std::optional<std::string> token = readToken();
            if (!token)
                return std::nullopt;
            skipSpace();
            if (m_at < m_text.size() && (m_text[m_at] == '[' || m_text[m_at] == '(')) {
                ++m_at;
                open.push_back(Node{std::string(trimmed(*token)), 0, {}});
                continue;
            }
            if (open.empty())
                return std::nullopt;
            if (valueNamesFile(open.back(), trimmed(*token)))
                return true;
            ++open.back().children;
        }
        // Whatever follows the root is read as a PROJ string would be, should a reader take it.
        return projStringNamesFile(m_text.substr(m_at));
    }

private:
    void skipSpace() {
        while (m_at < m_text.size() && isAsciiSpace(m_text[m_at]))
            ++m_at;
    }

    // The text up to the next bracket or comma outside quotes, with the quotes taken out; none
    // for a quote that does not end.
    std::optional<std::string> readToken() {
        std::string token;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '[' || c == '(' || c == ']' || c == ')' || c == ',')
                break;
            if (c == '"') {
                if (!readQuoted(token))
                    return std::nullopt;
                continue;
            }
            if (m_text.substr(m_at).starts_with(kOpenQuote)) {
                const std::size_t close = m_text.find(kCloseQuote, m_at + kOpenQuote.size());
                if (close == std::string_view::npos)
                    return std::nullopt;
                token += m_text.substr(m_at + kOpenQuote.size(), close - m_at - kOpenQuote.size());
                m_at = close + kCloseQuote.size();
                continue;
            }
            token += c;
            ++m_at;
        }
        return token;
    }

    // A string between '"', a doubled one standing for itself.
    bool readQuoted(std::string& token) {
        for (++m_at; m_at < m_text.size(); ++m_at) {
            if (m_text[m_at] != '"') {
                token += m_text[m_at];
                continue;
            }
            if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
                token += '"';
                ++m_at;
                continue;
            }
            ++m_at;
            return true;
        }
        return false;
    }

    // Where PROJ reads a value as a file or a PROJ string: an extension's text (a grid list for
    // PROJ4_GRIDS, a PROJ string for PROJ4 and any other), a parameter file, a method's name. A
    // grid named bare is looked for in PROJ's data folders alone.
    static bool valueNamesFile(Node& node, std::string_view value) {
        const std::string_view keyword = node.keyword;
        if (containsAsciiCase(keyword, "EXTENSION")) {
            if (node.children == 0) {
                node.name = std::string(value);
                return false;
            }
            if (containsAsciiCase(node.name, "GRIDS"))
                return !isBareGridList(value);
            return projStringNamesFile(value);
        }
        if (containsAsciiCase(keyword, "PARAMETERFILE"))
            return node.children > 0 && !isBareGridList(value);
        if (containsAsciiCase(keyword, "METHOD") || containsAsciiCase(keyword, "PROJECTION"))
            return projStringNamesFile(value);
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

bool wktNamesFile(std::string_view text) {
    if (const std::optional<bool> named = WktReader(text).namesFile())
        return *named;
    // WKT this reading cannot follow, which PROJ's might: a file parameter or a file's keyword
    // anywhere in it.
    return rawTextNamesFile(text) || containsAsciiCase(text, "PROJ4_GRIDS") ||
           containsAsciiCase(text, "PARAMETERFILE");
}

} // namespace Parvix::georef
