#pragma once

#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXUrl.h"

#include <memory>

namespace Parvix {

// Fetches whole resources into the URL cache and hands back the cached file. Downloaders are
// made as locals or members and never deleted through this interface.
class PXIDownloader {
public:
    // Makes sure the resource is cached and gives its local file. A port of 80 in `url` is
    // cleared to none first, so that the text carries no port.
    [[nodiscard]] virtual int downloadToCache(PXUrl& url, PXFilePath& out) = 0;
    // downloadToCache, then the local file opened "rb" and owned by the caller; Status::Failure
    // when it cannot be opened.
    [[nodiscard]] virtual int openStream(PXUrl& url, std::unique_ptr<PXIOStreamInf>& out) = 0;
    // Clears a port of 80, then deletes the entry keyed by the URL's raw text. Always 0.
    virtual int removeFromCache(PXUrl& url) = 0;

protected:
    PXIDownloader() = default;
    PXIDownloader(const PXIDownloader&) = default;
    PXIDownloader& operator=(const PXIDownloader&) = default;
    ~PXIDownloader() = default;
};

} // namespace Parvix
