#include "wavix/net/WvxletDownloader.h"

#include "core/PXStatus.h"
#include "platform/http/WinInetErrors.h"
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

namespace {

// Whether an exchange that failed so is worth trying again at once: a server's passing error, a
// reply cut short, garbled or stalled on its way may well come right the next time; but a
// download that ran past the user's time limit, or was cancelled, was ended on purpose.
bool worthAnotherTry(int status) {
    namespace wininet = platform::wininet;
    return status != Status::fromWin32Error(wininet::TimeLimit) &&
           status != Status::fromWin32Error(wininet::OperationCancelled);
}

} // namespace

int WvxletDownloader::downloadScene(const PXISceneRect& scene, bool& gotData) {
    gotData = false;
    if (!m_reader)
        return Status::WvxletReaderNotOpen;
    bool got = false;
    // The view's download stops at its first failure, and nothing asks for the same view again:
    // one lost exchange would leave the view at the detail it had for good.
    int status = m_reader->dataForScene(scene, *this, got);
    bool stored = got;
    for (int attempt = 1;
         attempt < kExchangeAttempts && status != Status::Ok && worthAnotherTry(status);
         ++attempt) {
        // Told as the failure, should every try fail: the first is the cause.
        if (m_reader->dataForScene(scene, *this, got) == Status::Ok)
            status = Status::Ok;
        stored = stored || got;
    }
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
