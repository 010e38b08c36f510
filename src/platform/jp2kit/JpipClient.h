#pragma once

#include "platform/jp2kit/JpipCacheSource.h"
#include "platform/jp2kit/JpipDataBins.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Parvix::jp2kit {

// Told on the client's network thread whenever data has arrived or a reply has ended.
class JpipClientNotifier {
public:
    virtual void notify() = 0;

protected:
    ~JpipClientNotifier() = default;
};

// A window of interest: the image size it is asked at (a resolution) and a region of it.
struct JpipWindow {
    std::int64_t fullWidth = 0;
    std::int64_t fullHeight = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const JpipWindow&) const = default;
};

class JpipWindowCover;

// Why a client's exchange failed and ended it: the HTTP layer's error (WinInetErrors.h), the
// status of a reply that is no success, or a reply of success on an open channel that is empty
// or cannot be read as a JPIP reply (its body, or what its headers say was served); none while
// none failed, or when the client was closed.
struct JpipFailure {
    int error = 0;
    long httpStatus = 0;
    bool unreadableReply = false;
};

// A JPIP session over HTTP: one network thread makes one request at a time on a channel the
// server opens at the first request, and fills the data-bin cache from the replies. A posted
// window is asked for at the next request; each reply is bounded in length, so the client asks
// again until the server says the window (or the image) is done. A server that answers a smaller
// window, or a coarser one, than asked says so in the reply's headers: the client asks for the
// rest of the window in the requests that follow, and the window ends cut short when the server
// does not send it, or answers a request of the window with nothing new (bytes it sent before
// are nothing new) without saying that the window is done. A reply that says the window (or
// the image) is done while the cache lacks a bin the window needs at its resolution
// (jpipHoldsWindow), or that brings bytes contradicting a bin the cache holds, cannot be right.
// Until the metadata is complete
// every request asks for it too, since some servers send it only when asked: by name, the boxes
// that jpipMissingMetadata lists (a server may refuse "*", or a name the file lacks), from
// metadata-bin 0 down through the bins their placeholders lead to. A server that refuses that
// request is asked again without it, and, like one whose reply to it brings no metadata, never
// again for metadata.
// Anything the server sends that cannot be right ends the client: it is no longer alive.
class JpipClient {
public:
    // Bytes a reply may carry.
    static constexpr std::int64_t kReplyBytes = std::int64_t(1) << 18;
    JpipClient();
    ~JpipClient();
    JpipClient(const JpipClient&) = delete;
    JpipClient& operator=(const JpipClient&) = delete;

    // server: host[:port], with user[:password]@ before it when the server wants them (sent
    // only through the http layer's credentials); target: the resource's path (and query);
    // transport: "http". Returns once the server has answered the first request's headers:
    // alive when it opened a channel.
    void connect(const std::string& server, const char* proxy, const std::string& target,
                 const std::string& transport, const char* cacheDirectory);
    // Stops the network thread (a request on its way is cancelled); the client is then dead.
    void close();

    bool isAlive() const { return m_alive.load(); }
    // Why the last exchange that failed did.
    JpipFailure failure() const;
    // The time each exchange may take from now on; 0, as at first, for none. Past it the
    // exchange fails with the HTTP layer's time-limit error.
    void setExchangeTimeLimit(std::chrono::seconds limit);
    // No request outstanding: the last reply ended the window, and no window waits.
    bool isIdle() const;
    // Idle, the server having sent less of the last window than asked for (a smaller region or a
    // coarser resolution) and not the rest when asked for it.
    bool windowCutShort() const;
    std::int64_t receivedBytes() const { return m_cache.bytesReceived(); }
    // All of the metadata the readers look at has arrived.
    bool metadataComplete() const;
    // No more metadata is to come: it is complete, or the server is no longer asked for it.
    bool metadataSettled() const { return !m_askMetadata.load() || metadataComplete(); }
    // The server refused a request for the metadata.
    bool metadataRefused() const { return m_metadataRefused.load(); }
    // The length of a bin's known start and whether that is all of it.
    std::pair<std::int64_t, bool> binState(int klass, std::uint64_t id) const {
        return m_cache.binState(klass, id);
    }
    void postWindow(const JpipWindow& window);
    // When nothing is outstanding, one more request for the current window (and the metadata
    // while some is missing): a server may end its replies before a reader has all it waits for.
    void requestAgain();
    // Not owned; called on the network thread.
    void installNotifier(JpipClientNotifier* notifier);

    // The server's host and port, without any credentials.
    const std::string& host() const { return m_host; }
    JpipCacheSource& cacheSource() { return m_source; }
    const JpipDataBinCache& cache() const { return m_cache; }

private:
    struct Request;
    void run();
    enum class Outcome { ok, refused, failed };
    // One exchange. `mayRefuse`: an error status is answered as refused, without ending the
    // client; otherwise failed, after which the client must end.
    Outcome exchange(const std::string& url, bool first, bool mayRefuse);
    void notify();
    void finish();
    // Keeps why an exchange failed, unless the client was being closed; with m_mutex held.
    void noteFailureLocked(int error, long status);
    // Keeps that a reply of success on the open channel could not be read, with m_mutex held.
    void noteUnreadableLocked();
    // The metadata request the next request carries; empty for none.
    std::string metadataRequest() const;
    std::int64_t metadataBytes() const;

    JpipDataBinCache m_cache;
    JpipCacheSource m_source{m_cache};
    std::string m_base;
    std::string m_host;
    std::optional<std::pair<std::string, std::string>> m_credentials;

    // Guards the channel and window state below, the failure and the notifier; the order is
    // this, then the cache's own. Never held during an exchange or a notification.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_channel;
    std::string m_channelPath;
    std::optional<JpipWindow> m_pending;
    std::optional<JpipWindow> m_current;
    // What the replies to the current window have served of it, and the piece asked for next.
    std::unique_ptr<JpipWindowCover> m_cover;
    bool m_cutShort = false;
    // The current window still has data to come.
    bool m_working = false;
    bool m_connectDecided = false;
    bool m_closing = false;
    JpipClientNotifier* m_notifier = nullptr;
    JpipFailure m_failure;
    std::atomic<bool> m_alive{false};
    std::atomic<bool> m_stop{false};
    bool m_limitsSet = false;
    std::atomic<std::int64_t> m_exchangeLimitSeconds{0};
    // Only the network thread changes them.
    std::atomic<bool> m_askMetadata{true};
    std::atomic<bool> m_metadataRefused{false};
    std::thread m_thread;
};

} // namespace Parvix::jp2kit
