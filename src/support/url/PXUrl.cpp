/*
 * Parses URL text into scheme, separator, user, password, host, port, path, resource and query,
 * and composes those parts back into text in a raw, encoded or request form. Parsing splits at the
 * first ':' and at most two slashes after it. A file scheme takes its own branch, which finds a
 * host only when the text does not begin as a local path; other schemes read user info, host and
 * port before the path. The path is stored without the slash that ends it, and the last name is
 * kept as the resource. The kind set by parse or applyKindRule decides what compose writes, and
 * toFilePath turns file URLs into backslash paths.
 */
#include "support/url/PXUrl.h"

#include "core/PXStatus.h"
#include "support/url/PXPercentCoding.h"
#include "support/util/PXText.h"

#include <algorithm>
#include <climits>

namespace Parvix {
namespace {

constexpr auto npos = std::string_view::npos;

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The port as the C runtime's atol reads it: blanks, a sign, then digits; no digits give 0. A
// number beyond a long saturates there, and the long is cut to 32 bits as it is stored.
std::int32_t portNumber(std::string_view text) {
    std::size_t i = 0;
    // The blanks skipped are ' ' and '\t' through '\r', the characters isspace takes in the C
    // locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Stops before value * 10 + digit would pass LONG_MAX. With a 64-bit long,
        // "99999999999999999999" saturates to LONG_MAX, whose low 32 bits are all ones, so the
        // stored port is -1, which authorityIn treats as no port.
        if (value > (LONG_MAX - digit) / 10) {
            value = negative ? LONG_MIN : LONG_MAX;
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        }
        value = value * 10 + digit;
    }
    if (negative)
        value = -value;
    // Only the low 32 bits are kept: with a 64-bit long, "4294967297" is stored as 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string slashesFromBackslashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string backslashesFromSlashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Parameters are joined with '&' and none goes before the first; an empty query gives an empty
// text.
std::string queryText(const PXUrlQuery& query) {
    std::string text;
    for (const PXUrlQueryParameter& parameter : query) {
        if (!text.empty())
            text += '&';
        text += parameter.render();
    }
    return text;
}

// The encoded form's query: blanks as '+' and ':' as %3A, nothing else changed.
std::string formEncodedQuery(std::string_view text) {
    std::string encoded;
    for (char c : text) {
        if (c == ' ')
            encoded += '+';
        else if (c == ':')
            encoded += "%3A";
        else
            encoded += c;
    }
    return encoded;
}

} // namespace

PXUrl::PXUrl(std::string_view text) {
    parse(text);
}

// No host is set here, so the kind comes only from whether the path is absolute and not from
// applyKindRule. The folder becomes the path, with '/' for '\\' and one trailing backslash
// dropped. The file name becomes the resource, with one backslash stripped from each end.
PXUrl::PXUrl(const PXFilePath& path) {
    m_scheme = "file";
    m_separator = "://";
    m_kind = path.isAbsolute() ? PXUrlAbsolute : PXUrlRelative;
    const PXFilePath parent = path.parent();
    std::string_view folder = parent.utf8Path() ? parent.utf8Path() : "";
    if (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    m_path = slashesFromBackslashes(folder);
    std::string_view name = path.fileName();
    if (!name.empty() && name.back() == '\\')
        name.remove_suffix(1);
    if (!name.empty() && name.front() == '\\')
        name.remove_prefix(1);
    m_resource = name;
}

PXUrl& PXUrl::operator=(std::string_view text) {
    *this = PXUrl();
    parse(text);
    return *this;
}

void PXUrl::setScheme(const char* scheme) {
    // The scheme is stored in lower case; only these four schemes set a separator, and any other
    // scheme keeps the separator already stored.
    m_scheme = lowerCaseString(scheme);
    if (m_scheme == "http" || m_scheme == "ftp")
        m_separator = "://";
    else if (m_scheme == "file")
        m_separator = ":/";
    else if (m_scheme == "mailto")
        m_separator = ":";
    applyKindRule();
}

void PXUrl::setResource(const char* resource) {
    m_resource = stringFromText(resource);
    applyKindRule();
}

void PXUrl::setSeparator(const char* separator) {
    m_separator = stringFromText(separator);
}

void PXUrl::addQueryParameter(const char* name, const char* value) {
    m_query.emplace_back(name, value);
}

const char* PXUrl::queryValue(const char* name) const {
    const auto found = findUrlQueryParameter(m_query.begin(), m_query.end(), name, true);
    return found == m_query.end() ? nullptr : found->value().c_str();
}

// Absolute needs both a scheme and a host. Otherwise, a URL with neither path nor resource, or
// with a user or password, is empty and compose writes nothing for it. For example, scheme "http"
// with no host and resource "a" is relative.
void PXUrl::applyKindRule() {
    if (!m_scheme.empty() && !m_host.empty())
        m_kind = PXUrlAbsolute;
    else if ((m_path.empty() && m_resource.empty()) || !m_user.empty() || !m_password.empty())
        m_kind = PXUrlEmpty;
    else
        m_kind = PXUrlRelative;
}

std::string PXUrl::authority() const {
    return authorityIn(Form::Raw);
}

std::string PXUrl::authorityIn(Form form) const {
    const auto part = [form](const std::string& text) {
        // In the request form the user and password are escaped as user info, so a ':' or '@' in
        // them cannot split the authority; the host is never encoded.
        return form == Form::Request ? percentEncodeUserInfoKeepingEscapes(text) : text;
    };
    std::string text;
    if (!m_user.empty()) {
        text = part(m_user);
        if (!m_password.empty())
            text += ':' + part(m_password);
        text += '@';
    }
    text += m_host;
    if (m_port != -1)
        text += ':' + std::to_string(m_port);
    return text;
}

std::string PXUrl::pathAndQuery(bool encode) const {
    return pathAndQueryIn(encode ? Form::Encoded : Form::Raw);
}

std::string PXUrl::requestPathAndQuery() const {
    return pathAndQueryIn(Form::Request);
}

std::string PXUrl::pathAndQueryIn(Form form) const {
    // Raw gives the parts as stored, Encoded percent-encodes them, and Request encodes them but
    // keeps escapes already written.
    const auto part = [form](const std::string& text) {
        switch (form) {
        case Form::Raw:
            break;
        case Form::Encoded:
            return percentEncode(text);
        case Form::Request:
            return percentEncodeKeepingEscapes(text);
        }
        return text;
    };
    std::string text;
    if (!m_path.empty())
        text = part(m_path) + '/';
    text += part(m_resource);
    if (!m_query.empty()) {
        const std::string query = queryText(m_query);
        text += '?';
        // The encoded form changes only blanks and ':' in the query, so the '&' and '=' between
        // parameters survive; in the request form they stay as sub-delimiters.
        text += form == Form::Encoded ? formEncodedQuery(query) : part(query);
    }
    return text;
}

std::string PXUrl::compose(Form form) const {
    switch (m_kind) {
    case PXUrlRelative:
        return pathAndQueryIn(form);
    case PXUrlAbsolute: {
        std::string text = m_scheme + m_separator + authorityIn(form);
        if (m_path.empty() || m_path.front() != '/')
            text += '/';
        return text + pathAndQueryIn(form);
    }
    case PXUrlEmpty:
        break;
    }
    return std::string();
}

int PXUrl::toFilePath(PXFilePath& out, bool utf8) const {
    // The comparison is exact, so it matches a scheme stored in lower case, as setScheme stores
    // it.
    if (m_kind == PXUrlAbsolute && m_scheme != "file")
        return Status::UrlNotFile;
    std::string text;
    if (!m_host.empty()) {
        std::string host = backslashesFromSlashes(m_host);
        host.erase(0, host.find_first_not_of('\\'));
        // A host becomes a network prefix: its leading backslashes are dropped and two are
        // written, so host "srv" or "//srv" gives "\\srv\".
        text = "\\\\" + host + '\\';
    } else if (m_kind == PXUrlAbsolute) {
        // The parser keeps no slash before the path, so "file:///tmp/a" would name a file below
        // the working folder; without a drive it is below the root.
        const std::string_view first = m_path.empty() ? m_resource : m_path;
        // A path beginning with a drive such as "C:" is written as it is; anything else gets a
        // leading backslash.
        if (!(first.size() >= 2 && isAsciiLetter(first[0]) && first[1] == ':'))
            text = "\\";
    }
    if (!m_path.empty())
        text += backslashesFromSlashes(m_path) + '\\';
    if (!m_resource.empty())
        text += std::string_view(m_resource).substr(0, m_resource.rfind('?'));
    out = PXFilePath(text.c_str(), utf8 ? PXPathUtf8 : PXPathAnsi);
    return Status::Ok;
}

int PXUrl::toDecodedFilePath(PXFilePath& out) const {
    PXFilePath written;
    if (const int status = toFilePath(written, true))
        return status;
    // The whole written path, host and folders included, is decoded once, and a '+' stays a plus.
    const std::optional<std::string> decoded =
        percentDecodeName(written.utf8Path() ? written.utf8Path() : "");
    if (!decoded)
        return Status::UrlMalformedEscape;
    // A name ends at a zero byte: what followed it would be dropped, and another file named.
    if (decoded->find('\0') != std::string::npos)
        return Status::UrlZeroByte;
    out = PXFilePath(decoded->c_str(), PXPathUtf8);
    return Status::Ok;
}

void PXUrl::parse(std::string_view text) {
    std::size_t pos = 0;
    // Only the first ':' can end the scheme; a text without one is relative and is read entirely
    // as path, resource and query.
    const std::size_t colon = text.find(':');
    if (colon == npos) {
        setScheme(nullptr);
        m_kind = PXUrlRelative;
    } else {
        m_kind = PXUrlAbsolute;
        m_scheme = text.substr(0, colon);
        pos = colon + 1;
        while (pos < text.size() && pos - colon <= 2 && text[pos] == '/')
            ++pos;
        m_separator = text.substr(colon, pos - colon);
        // A file scheme is matched in any case; it is read without user info, port or query.
        if (equalsIgnoringCase(std::string_view(m_scheme), "file")) {
            parseFileForm(text.substr(pos));
            return;
        }

        const std::size_t slash = text.find('/', pos);
        const std::size_t at = text.find('@', pos);
        // User info is read only from an '@' before the first '/'; with no '/', slash is npos, so
        // any '@' counts.
        if (at != npos && at < slash) {
            const std::string_view userInfo = text.substr(pos, at - pos);
            // Only the first ':' splits user from password, so a password may hold ':'; with no
            // ':' no password is set.
            const std::size_t split = userInfo.find(':');
            m_user = userInfo.substr(0, split);
            if (split != npos)
                m_password = userInfo.substr(split + 1);
            pos = at + 1;
        }

        const std::size_t hostEnd = std::min(slash, text.size());
        const std::size_t question = text.find('?', pos);
        const std::size_t portColon = text.find(':', pos);
        if (portColon != npos && portColon < hostEnd && portColon < question) {
            m_host = text.substr(pos, portColon - pos);
            if (portColon + 1 == slash)
                m_host += ':';
            else
                m_port = portNumber(text.substr(portColon + 1, hostEnd - portColon - 1));
        } else {
            m_host = text.substr(pos, hostEnd - pos);
        }
        if (slash == npos)
            return;
        pos = slash + 1;
    }
    if (pos >= text.size())
        return;

    // Only a '?' before the first '=' opens the query, so an '=' in a script name's path keeps
    // what follows it in the resource.
    const std::string_view rest = text.substr(pos);
    // For example, "cgi/run.x?a=b/c" gives path "cgi", resource "run.x" and parameter a with value
    // "b/c", since the '?' and the '/' are searched only before the first '='.
    const std::size_t equals = std::min(rest.find('='), rest.size());
    const std::size_t question = rest.rfind('?', equals);
    const std::size_t slash = rest.rfind('/', question == npos ? npos : question);
    const std::size_t resourceEnd = question == npos ? rest.size() : question;
    // A '/' at the very start leaves the path empty and keeps the slash in the resource: "/x"
    // gives resource "/x".
    if (slash != npos && slash > 0) {
        m_path = rest.substr(0, slash);
        m_resource = rest.substr(slash + 1, resourceEnd - slash - 1);
    } else {
        m_resource = rest.substr(0, resourceEnd);
    }
    if (question == npos)
        return;

    // A piece without '=' is skipped; once no '=' is left the rest is dropped.
    std::size_t piece = question + 1;
    // For example, "a=1&flag&b=2" gives a = "1" and b = "2"; "flag" has no '=' before its '&' and
    // is skipped.
    while (piece < rest.size() && rest.find('=', piece) != npos) {
        const std::size_t amp = std::min(rest.find('&', piece), rest.size());
        const std::size_t eq = rest.find('=', piece);
        if (eq < amp) {
            const std::size_t valueEnd = std::min(rest.find('&', eq), rest.size());
            m_query.emplace_back(std::string(rest.substr(piece, eq - piece)),
                                 std::string(rest.substr(eq + 1, valueEnd - eq - 1)));
        }
        piece = amp + 1;
    }
}

void PXUrl::parseFileForm(std::string_view rest) {
    bool local = false;
    if (!rest.empty() && rest[0] == '/' && (rest.size() < 2 || rest[1] != '/')) {
        local = true;
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':') {
        local = true;
    }

    std::string folder;
    std::size_t lastSeparator = rest.rfind('/');
    if (lastSeparator != npos) {
        folder = rest.substr(0, lastSeparator);
    } else {
        // Backslashes split the text only when it holds no '/'; the folder's backslashes then
        // become slashes, while the resource is cut from the text as written.
        lastSeparator = rest.rfind('\\');
        if (lastSeparator != npos)
            folder = slashesFromBackslashes(rest.substr(0, lastSeparator));
    }
    const std::size_t bar = folder.find('|');
    // A '|' before the folder's first '/' is written as a drive and becomes ':', so "C|/dir"
    // becomes "C:/dir".
    if (bar != std::string::npos && bar < folder.find('/'))
        folder[bar] = ':';

    if (!local) {
        // Leading slashes stay with the host: folder "//srv/x" gives host "//srv" and path "x",
        // and toFilePath strips them when it writes the host.
        const std::size_t leading = folder.find_first_not_of('/');
        const std::size_t hostEnd =
            leading == std::string::npos ? std::string::npos : folder.find('/', leading);
        // A folder with no second segment is all host and leaves the path empty.
        if (hostEnd == std::string::npos) {
            m_host = folder;
            folder.clear();
        } else {
            m_host = folder.substr(0, hostEnd);
            folder.erase(0, hostEnd + 1);
        }
    }
    m_path = folder;
    // The resource is what follows the last separator, or the whole rest when there is none.
    m_resource = lastSeparator == npos ? rest : rest.substr(lastSeparator + 1);
}

} // namespace Parvix
