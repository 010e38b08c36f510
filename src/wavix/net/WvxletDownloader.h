#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImagelet.h"
#include "support/server/PXIImageServerConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace Parvix {

class PXUrl;
class WvxletImageReader;

// An image on the image server as the viewer sees it: its server connection, each exchange one
// whole-resource HTTP download, and the pixel cache's progressive source.
//
// The pixel cache's download job, its other workers and the window thread's local-copy load all
// meet in the update count, which is atomic; the rest is the reader's.
class WvxletDownloader final : public PXIImageServerConnection, public PXIImagelet {
public:
    // What each exchange may ask for at most, in bytes.
    static constexpr std::int32_t kMaxRequestSize = 768;
    // The options the viewer opens server images with.
    static constexpr int kMemoryOption = 1;
    static constexpr int kStreamOption = 3;

    WvxletDownloader() = default;
    ~WvxletDownloader() override;

    // Builds the image's reader over this connection; `reader` is the caller's reference and
    // stays null on failure. The URL's, the reader's failures; 8 when memory runs out.
    [[nodiscard]] int open(const PXUrl& url, StageRef<WvxletImageReader>& reader);

    // How often one download tries the reader's exchanges before it tells their failure, and
    // the pause before its second try (doubled before the third).
    static constexpr int kExchangeAttempts = 3;
    static constexpr std::chrono::milliseconds kBackOff{250};

    // The time each download may take, all its tries included (the user's DownloadTimeLimit);
    // 0, as at first, for none. Set from any thread.
    void setTimeLimit(std::chrono::seconds limit);

    // `gotData` is true exactly when the download succeeded and stored something; only then
    // does the update count grow. A failed exchange is tried again, after a short pause, up to
    // kExchangeAttempts in all, when another try may mend it (worthAnotherTry) and the pause
    // ends within the time limit, which bounds every exchange of the download; the failure told
    // is the first.
    [[nodiscard]] int downloadScene(const PXISceneRect& scene, bool& gotData) override;
    [[nodiscard]] int isBestQuality(const PXISceneRect& scene, bool& best) override;
    [[nodiscard]] int updateCount(const PXISceneRect& scene, std::uint32_t& count) override;
    // After a local copy was loaded, so that the view redraws.
    void incrementUpdateCount();

    // Each reply is read from the URL cache and then taken out of it: a faulty reply (an error
    // message, a wrong id, an empty stream) must not be served again when the same request is
    // retried.
    [[nodiscard]] int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override;

private:
    StageRef<WvxletImageReader> m_reader;
    std::atomic<std::int32_t> m_updateCount{0};
    std::atomic<std::int64_t> m_timeLimitSeconds{0};
};

} // namespace Parvix
