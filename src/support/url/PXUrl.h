#pragma once

#include "support/path/PXFilePath.h"
#include "support/url/PXUrlQueryParameter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix {

enum PXUrlKind : int { PXUrlRelative = 1, PXUrlAbsolute = 2, PXUrlEmpty = 3 };

// A URL split into scheme, user, password, host, port, directory path, resource (the last part
// of the path) and query parameters, composed again raw or percent-encoded. The parser is not
// RFC 3986: it never fails, and what it cannot place lands in the host, path or resource, as the
// image sources of web pages and the image server's requests have always been read. Memory
// running out throws (PXUtilException with Status::NoMemory where this class allocates).
class PXUrl {
public:
    PXUrl() = default;
    explicit PXUrl(std::string_view text);
    // scheme "file", separator "://", the path's folder with '/' separators and its file name;
    // absolute for an absolute path, else relative.
    explicit PXUrl(const PXFilePath& path);
    // Empties every field, then parses.
    PXUrl& operator=(std::string_view text);

    const std::string& scheme() const { return m_scheme; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::string& host() const { return m_host; }
    std::int32_t port() const { return m_port; }
    const std::string& path() const { return m_path; }
    const std::string& resource() const { return m_resource; }
    const std::string& separator() const { return m_separator; }
    const PXUrlQuery& query() const { return m_query; }
    PXUrlKind kind() const { return m_kind; }

    // Lower-cases the scheme (null gives none); "http" and "ftp" get the separator "://", "file"
    // ":/", "mailto" ":"; any other scheme, "https" too, keeps the separator it had.
    void setScheme(const char* scheme);
    // A negative port means none (-1).
    void setPort(std::int32_t port) { m_port = port < 0 ? -1 : port; }
    void setResource(const char* resource);
    void setSeparator(const char* separator);
    // What is shown or logged of a URL never carries its password.
    void clearPassword() { m_password.clear(); }
    void addQueryParameter(const char* name, const char* value);
    void clearQuery() { m_query.clear(); }
    // The value of the first parameter named exactly `name`, owned by this URL; null when there
    // is none or the name is null.
    const char* queryValue(const char* name) const;

    // [user[:password]@]host[:port]
    std::string authority() const;
    // [path/]resource[?query]; with `encode`, path and resource percent-encoded and the query
    // with spaces as '+' and ':' as %3A.
    std::string pathAndQuery(bool encode) const;
    // The raw text: what the cache keys on.
    std::string toString() const { return compose(Form::Raw); }
    std::string toEncodedString() const { return compose(Form::Encoded); }
    // What a server is sent: the URL as written, its escapes kept, with only the bytes a request
    // cannot carry as they are escaped (percentEncodeKeepingEscapes for the path, resource and
    // query, percentEncodeUserInfoKeepingEscapes for the user and password). A blank in the query
    // is sent as "%20", never as '+'.
    std::string requestPathAndQuery() const;
    std::string toRequestString() const { return compose(Form::Request); }
    // The local path of a file URL (or of a relative one), as UTF-8 text when `utf8`, else as
    // ANSI code-page text. Status::UrlNotFile for an absolute URL whose scheme is not exactly
    // "file".
    [[nodiscard]] int toFilePath(PXFilePath& out, bool utf8) const;
    // The file the URL names when its escapes are decoded (percentDecodeName, '+' kept), as
    // UTF-8 text: the file of a URL whose parts keep the escapes they were written with.
    // Status::UrlMalformedEscape for a '%' without two hexadecimal digits after it,
    // Status::UrlNotFile as toFilePath, Status::UrlZeroByte for a name that decodes to a zero
    // byte.
    [[nodiscard]] int toDecodedFilePath(PXFilePath& out) const;

private:
    enum class Form { Raw, Encoded, Request };

    void parse(std::string_view text);
    void parseFileForm(std::string_view rest);
    void applyKindRule();
    std::string authorityIn(Form form) const;
    std::string pathAndQueryIn(Form form) const;
    std::string compose(Form form) const;

    std::string m_scheme;
    std::string m_user;
    std::string m_password;
    std::string m_host;
    std::int32_t m_port = -1;
    std::string m_path;
    std::string m_resource;
    std::string m_separator;
    PXUrlQuery m_query;
    PXUrlKind m_kind = PXUrlEmpty;
};

} // namespace Parvix
