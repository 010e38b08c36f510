#pragma once

#include "platform/http/HttpFetch.h"
#include "support/download/PXIDownloader.h"

namespace Parvix {

// The download over the HTTP layer (platform/http): an entry already cached is answered without
// an exchange; otherwise the resource is fetched by GET, and only a complete 2xx body becomes the
// entry. Failures of the exchange answer Status::fromWin32Error of the layer's error number (a
// name that does not resolve, a refused redirect, a cancellation, a time-out, a cut-off body);
// a complete reply whose HTTP status is not a success (an error page, or a 401 whose credential
// prompt was cancelled) answers Status::fromHttpStatus of that status. Holds no state: one object
// serves any number of calls, on any threads at once; two threads fetching one URL at once may both
// download it.
class SimpleDownloader final : public PXIDownloader {
public:
    SimpleDownloader() = default;
    ~SimpleDownloader() = default;

    [[nodiscard]] int downloadToCache(PXUrl& url, PXFilePath& out) override;
    [[nodiscard]] int openStream(PXUrl& url, std::unique_ptr<PXIOStreamInf>& out) override;
    int removeFromCache(PXUrl& url) override;
    // openStream of a download within the limits of `controls`, which may also stop it and watch
    // it (the limits' failures: Status::fromWin32Error of the layer's file-too-large and
    // time-limit errors). An entry already cached is answered at once.
    [[nodiscard]] int openStream(PXUrl& url, const platform::http::FetchControls& controls,
                                 std::unique_ptr<PXIOStreamInf>& out);

private:
    [[nodiscard]] int download(PXUrl& url, const platform::http::FetchControls& controls,
                               PXFilePath& out);
};

// True when the cache has an entry for `text` whose local file exists; `out` is then that file.
bool findUrlCacheFile(PXFilePath& out, const char* text);

} // namespace Parvix
