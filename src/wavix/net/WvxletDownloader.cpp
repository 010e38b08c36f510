#include "wavix/net/WvxletDownloader.h"

#include "core/PXStatus.h"
#include "support/download/ExchangeTries.h"
#include "support/download/SimpleDownloader.h"
#include "support/url/PXUrl.h"
#include "wavix/reader/WvxletImageReader.h"

namespace Parvix {

WvxletDownloader::~WvxletDownloader() = default;

int WvxletDownloader::open(const PXUrl& url, StageRef<WvxletImageReader>& reader) {
    reader.reset();
    if (const int status = setServerUrl(url))
        return status;
    StageRef<WvxletImageReader> opened = WvxletImageReader::create();
    if (!opened)
        return Status::NoMemory;
    if (const int status = opened->open(*this, kMemoryOption, kStreamOption))
        return status;
    if (const int status = opened->setMaxRequestSize(kMaxRequestSize))
        return status;
    m_reader = opened;
    reader = std::move(opened);
    return Status::Ok;
}

void WvxletDownloader::setTimeLimit(std::chrono::seconds limit) {
    m_timeLimitSeconds.store(limit.count(), std::memory_order_relaxed);
}

int WvxletDownloader::downloadScene(const PXISceneRect& scene, bool& gotData) {
    gotData = false;
    if (!m_reader)
        return Status::WvxletReaderNotOpen;
    // The view's download stops at its first failure, and nothing asks for the same view again:
    // one lost exchange would leave the view at the detail it had for good.
    const ExchangeTries tries{
        .attempts = kExchangeAttempts,
        .timeLimit = std::chrono::seconds(m_timeLimitSeconds.load(std::memory_order_relaxed)),
        .backOff = kBackOff};
    bool stored = false;
    const int status = runExchangeTries(tries, [&] {
        bool got = false;
        const int tried = m_reader->dataForScene(scene, *this, got);
        stored = stored || got;
        return tried;
    });
    gotData = status == Status::Ok && stored;
    if (gotData)
        m_updateCount.fetch_add(1, std::memory_order_release);
    return status;
}

int WvxletDownloader::isBestQuality(const PXISceneRect& scene, bool& best) {
    best = m_reader && m_reader->isBestQuality(scene);
    return Status::Ok;
}

int WvxletDownloader::updateCount(const PXISceneRect&, std::uint32_t& count) {
    count = std::uint32_t(m_updateCount.load(std::memory_order_acquire));
    return Status::Ok;
}

void WvxletDownloader::incrementUpdateCount() {
    m_updateCount.fetch_add(1, std::memory_order_release);
}

int WvxletDownloader::download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) {
    SimpleDownloader downloader;
    const int status = downloader.openStream(url, reply);
    // The reply stays readable through its open file once its entry is gone, schema replies
    // included: every exchange reaches the server afresh.
    (void)downloader.removeFromCache(url);
    return status;
}

} // namespace Parvix
