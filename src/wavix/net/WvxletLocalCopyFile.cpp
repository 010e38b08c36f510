#include "wavix/net/WvxletLocalCopyFile.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/http/UrlCache.h"
#include "platform/locale/AsciiCase.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"
#include "support/url/PXPercentCoding.h"
#include "wavix/lock/Sha1.h"
#include "wavix/net/WvxletImageReaderInterface.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace Parvix {
namespace {

// The longest file name the usual Linux file systems take, less what a replacement adds to the
// copy's name for its temporary file beside it.
constexpr std::size_t kMaxComponent = 255 - kMaxTemporarySuffixBytes;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The bytes of a readable name's start: enough to tell copies apart at a glance.
constexpr std::size_t kMaxNamePrefix = 64;

// The SHA-1 that ends a copy, and the pieces a copy is read in.
constexpr std::uint32_t kDigestBytes = std::tuple_size_v<Sha1Digest>;
constexpr std::uint32_t kReadPiece = 64 * 1024;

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
    // Made whole before the file is replaced: its digest follows it.
    const std::unique_ptr<PXIODynamicMemStream> made = newMemoryStream();
    if (!made)
        return Status::NoMemory;
    if (const int status = reader.saveLocalCopy(*made))
        return status;
    const PXIODynamicMemStream::ReleasedBuffer package = made->releaseBuffer();
    PXAtomicFileReplace replace;
    if (const int status = replace.begin(target))
        return status;
    if (package.size > 0) {
        Sha1Digest digest;
        computeSha1(package.block.get(), package.size, digest);
        if (replace.stream()->write(package.block.get(), package.size) != package.size ||
            replace.stream()->write(digest.data(), kDigestBytes) != kDigestBytes)
            return Status::FileReplaceFailed;
    }
    if (const int status = replace.sync())
        return status;
    return replace.commit();
}

int readWvxletLocalCopy(const std::string& path, std::unique_ptr<PXIOStreamInf>& package) {
    package.reset();
    const PXFilePath file(path.c_str(), PXPathUtf8);
    if (!file.utf8Path())
        return Status::NoMemory;
    const std::unique_ptr<PXIOFileStream> in = openFileStream(file, "rb");
    if (!in)
        return Status::Failure;
    const std::int64_t size = streamSize(*in);
    if (size < 0 || in->seek(0, PXSeekBegin) != Status::Ok)
        return Status::Failure;
    // A memory stream holds less than 4 GiB; no copy of a cache that fits in memory comes near.
    if (size < std::int64_t(kDigestBytes) ||
        size > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return Status::WvxletPackageUnreadable;
    std::unique_ptr<PXIODynamicMemStream> copy = newMemoryStream();
    if (!copy)
        return Status::NoMemory;
    Sha1Context context;
    sha1Init(context);
    std::vector<std::uint8_t> buffer(kReadPiece);
    std::uint64_t left = std::uint64_t(size) - kDigestBytes;
    while (left > 0) {
        const auto piece = std::uint32_t(std::min<std::uint64_t>(left, kReadPiece));
        if (in->read(buffer.data(), piece) != piece)
            return Status::Failure;
        if (copy->write(buffer.data(), piece) != piece)
            return Status::NoMemory;
        sha1Update(context, buffer.data(), piece);
        left -= piece;
    }
    Sha1Digest digest;
    sha1Final(context, digest);
    Sha1Digest stored;
    if (in->read(stored.data(), kDigestBytes) != kDigestBytes)
        return Status::Failure;
    if (stored != digest)
        return Status::WvxletPackageUnreadable;
    if (const int status = copy->seek(0, PXSeekBegin))
        return status;
    package = std::move(copy);
    return Status::Ok;
}

} // namespace Parvix
