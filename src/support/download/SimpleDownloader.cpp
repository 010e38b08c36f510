#include "support/download/SimpleDownloader.h"

#include "core/PXHttpStatus.h"
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/http/HttpFetch.h"
#include "platform/http/UrlCache.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"

#include <string>

namespace Parvix {
namespace {

constexpr std::int32_t defaultHttpPort = 80;

// The default port would make a second cache key for the same resource.
void clearDefaultPort(PXUrl& url) {
    if (url.port() == defaultHttpPort)
        url.setPort(-1);
}

} // namespace

bool findUrlCacheFile(PXFilePath& out, const char* text) {
    if (!text)
        return false;
    const std::optional<std::string> entry = platform::http::findUrlCacheEntry(text);
    if (!entry)
        return false;
    out = PXFilePath(entry->c_str(), PXPathAnsi);
    if (pathExists(out))
        return true;
    platform::http::deleteUrlCacheEntry(text);
    return false;
}

int SimpleDownloader::downloadToCache(PXUrl& url, PXFilePath& out) {
    return download(url, {}, out);
}

int SimpleDownloader::download(PXUrl& url, const platform::http::FetchControls& controls,
                               PXFilePath& out) {
    return statusOf([&] {
        clearDefaultPort(url);
        const std::string key = url.toString();
        if (!findUrlCacheFile(out, key.c_str())) {
            // The key is the URL's raw text; the server is sent its escapes as they were written
            // and the bytes a request cannot carry as they are (a blank, say) escaped.
            const platform::http::HttpFetchResult fetched =
                platform::http::fetchIntoUrlCache(key, url.toRequestString(), controls);
            if (fetched.error != 0)
                return Status::fromWin32Error(fetched.error);
            // The reply's own status says why better than a missing cache entry does.
            if (!fetched.cached && fetched.status >= 300)
                return Status::fromHttpStatus(fetched.status);
            if (!findUrlCacheFile(out, key.c_str()))
                return Status::Failure;
        }
        return pathExists(out) ? Status::Ok : Status::Failure;
    });
}

int SimpleDownloader::openStream(PXUrl& url, std::unique_ptr<PXIOStreamInf>& out) {
    return openStream(url, {}, out);
}

int SimpleDownloader::openStream(PXUrl& url, const platform::http::FetchControls& controls,
                                 std::unique_ptr<PXIOStreamInf>& out) {
    PXFilePath file;
    if (const int status = download(url, controls, file); status != Status::Ok)
        return status;
    std::unique_ptr<PXIOFileStream> stream = openFileStream(file, "rb");
    if (!stream)
        return Status::Failure;
    out = std::move(stream);
    return Status::Ok;
}

int SimpleDownloader::removeFromCache(PXUrl& url) {
    return statusOf([&] {
        clearDefaultPort(url);
        platform::http::deleteUrlCacheEntry(url.toString());
        return Status::Ok;
    });
}

} // namespace Parvix
