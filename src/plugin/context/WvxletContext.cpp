#include "plugin/context/WvxletContext.h"

#include "core/PXNoMemory.h"
#include "plugin/context/RegularFile.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXUrl.h"
#include "wavix/net/WvxletLocalCopyFile.h"

#include <optional>

namespace Parvix {

WvxletContext::WvxletContext() : m_downloader(std::make_unique<WvxletDownloader>()) {}

WvxletContext::~WvxletContext() {
    std::string path;
    if (m_reader && m_reader->wx2Reader() && cacheFilePath(path))
        (void)statusOf([&] { return saveWvxletLocalCopy(*m_reader, path); });
    m_reader.reset();
    m_downloader.reset();
}

int WvxletContext::open(const PXUrl& url) {
    StageRef<WvxletImageReader> reader;
    if (const int status = m_downloader->open(url, reader))
        return status;
    m_reader = std::move(reader);
    // WX3 and WX4 streams keep no local copy.
    if (m_reader->wx2Reader())
        loadLocalCopy();
    return Status::Ok;
}

void WvxletContext::loadLocalCopy() {
    std::string path;
    if (!cacheFilePath(path))
        return;
    const PXFilePath file(path.c_str(), PXPathUtf8);
    if (namesNonRegularFile(file))
        return;
    std::unique_ptr<PXIOStreamInf> copy;
    if (readWvxletLocalCopy(path, copy) == Status::Ok &&
        m_reader->loadLocalCopy(*copy) == Status::Ok)
        m_downloader->incrementUpdateCount();
}

bool WvxletContext::cacheFilePath(std::string& path) const {
    std::optional<std::string> made;
    // The copy is named by the server URL as its requests are sent: decoded, "a%2Fb" and "a/b"
    // would read alike, and turned into one name with "a-b".
    const int status = statusOfVoid([&] { made = wvxletLocalCopyPath(m_downloader->serverUrl()); });
    if (status != Status::Ok || !made)
        return false;
    path = std::move(*made);
    return true;
}

} // namespace Parvix
