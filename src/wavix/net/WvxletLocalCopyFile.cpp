#include "wavix/net/WvxletLocalCopyFile.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/http/UrlCache.h"
#include "platform/locale/AsciiCase.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXPercentCoding.h"
#include "wavix/lock/Sha1.h"
#include "wavix/net/WvxletImageReaderInterface.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix {
namespace {

// The longest file name the usual Linux file systems take, less what a replacement adds to the
// copy's name for its temporary file beside it.
constexpr std::size_t kMaxComponent = 255 - kMaxTemporarySuffixBytes;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The bytes of a readable name's start: enough to tell copies apart at a glance.
constexpr std::size_t kMaxNamePrefix = 64;

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

// `text` with every byte outside [A-Za-z0-9._-] percent-encoded, as long as it stays within
// `limit` bytes: it ends before the first byte, or escape, that would not fit.
std::string escaped(std::string_view text, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (out.size() + (keptAsIs(byte) ? 1 : 3) > limit)
            break;
        if (keptAsIs(byte))
            out += c;
        else
            appendEscaped(out, byte);
    }
    return out;
}

// `text` as one folder name.
std::string component(std::string_view text) {
    std::string out;
    if (text == "." || text == "..") {
        for (const char c : text)
            appendEscaped(out, static_cast<unsigned char>(c));
    } else {
        out = escaped(text, std::string::npos);
    }
    if (out.size() > kMaxComponent) {
        Sha1Digest digest;
        computeSha1(text.data(), text.size(), digest);
        out = "=";
        for (const std::uint8_t byte : digest) {
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    return out;
}

// The whole value of the first query parameter of that name (a NUL inside it included); empty
// when there is none.
std::string_view queryText(const PXUrl& url, const char* name) {
    const auto& query = url.query();
    const auto found = findUrlQueryParameter(query.begin(), query.end(), name, true);
    return found == query.end() ? std::string_view() : std::string_view(found->value());
}

// The server as "scheme:host:port", scheme and host in ASCII lower case and the scheme's own port
// written out, so that one server spelt two ways keeps one copy and two servers on one host (or
// one port under two schemes) never share one: a copy is shown as the server's image.
std::string originText(const PXUrl& url) {
    std::string scheme = url.scheme();
    std::string host = url.host();
    for (std::string* text : {&scheme, &host})
        std::transform(text->begin(), text->end(), text->begin(), platform::asciiLower);
    std::int32_t port = url.port();
    if (port < 0)
        port = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
    std::string text = scheme + ':' + host;
    if (port >= 0)
        text += ':' + std::to_string(port);
    return text;
}

// Everything that tells one image from another, each part preceded by its length so that no two
// lists of parts make one key.
std::string imageKey(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (const std::string_view part : parts)
        key.append(std::to_string(part.size())).append(":").append(part);
    return key;
}

} // namespace

std::optional<std::string> wvxletLocalCopyPath(const PXUrl& serverUrl) {
    std::optional<std::string> path;
    const int status = statusOf([&] {
        std::string name(queryText(serverUrl, "img"));
        if (name.empty())
            name = queryText(serverUrl, "item");
        if (name.empty())
            return Status::Ok;
        std::optional<std::string> folder = platform::http::urlCacheDirectory();
        if (!folder)
            return Status::Ok;
        // Each folder on the way is checked as the cache's own: a copy found below a folder
        // another user can write would be shown as the server's image.
        *folder += "/wvxlets";
        if (!platform::http::makeTrustedFolder(*folder))
            return Status::Ok;
        const std::string origin = originText(serverUrl);
        *folder += '/' + component(origin);
        if (!platform::http::makeTrustedFolder(*folder))
            return Status::Ok;
        // The name's start only reads well; the digest of the whole key tells the copies apart.
        // A server may show each user (and anyone who gives none) a picture of their own under one
        // name: the user is part of the key, as the server is sent it, escapes decoded.
        const std::string user = percentDecodeName(serverUrl.user()).value_or(serverUrl.user());
        const std::string digest = platform::http::urlCacheKeyHash(
            imageKey({origin, serverUrl.path(), serverUrl.resource(), queryText(serverUrl, "cat"),
                      name, user}));
        const std::string readable = percentDecodeName(name).value_or(name);
        path = *folder + '/' + escaped(readable, kMaxNamePrefix) + '=' + digest + ".wvl";
        return Status::Ok;
    });
    if (status != Status::Ok)
        return std::nullopt;
    return path;
}

int saveWvxletLocalCopy(WvxletImageReaderInterface& reader, const std::string& path) {
    const PXFilePath target(path.c_str(), PXPathUtf8);
    if (!target.utf8Path())
        return Status::NoMemory;
    PXAtomicFileReplace replace;
    if (const int status = replace.begin(target))
        return status;
    if (const int status = reader.saveLocalCopy(*replace.stream()))
        return status;
    if (const int status = replace.sync())
        return status;
    return replace.commit();
}

} // namespace Parvix
