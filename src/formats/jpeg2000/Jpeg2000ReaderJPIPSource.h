#pragma once

#include "formats/jpeg2000/Jpeg2000ReaderSource.h"
#include "platform/jp2kit/JpipClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Parvix {

class PXISceneRect;

// An auto-reset event: set wakes one wait, which resets it.
class JPIPEvent {
public:
    void set();
    // True when set before the time-out.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    // Guards the flag.
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_set = false;
};

// Sets the event when enough has arrived since the last time, or when the client is idle.
class Notifier final : public jp2kit::JpipClientNotifier {
public:
    static constexpr std::int64_t kBytesPerSignal = 0x8000;

    Notifier(jp2kit::JpipClient& client, JPIPEvent& event) : m_client(client), m_event(event) {}
    void notify() override;

private:
    jp2kit::JpipClient& m_client;
    JPIPEvent& m_event;
    // Only the network thread touches it.
    std::int64_t m_lastSignal = 0;
};

// A JPEG 2000 source whose data is a JPIP client's cache: one codestream, decoded from
// whatever the cache holds at each decode.
class Jpeg2000ReaderJPIPSource : public Jpeg2000ReaderSource {
public:
    // How often the header waits look again.
    static constexpr std::chrono::milliseconds kPoll{100};
    // How often a header wait asks a client that went idle without the headers once more.
    static constexpr int kRequestsAgain = 2;

    Jpeg2000ReaderJPIPSource() = default;
    ~Jpeg2000ReaderJPIPSource() override;

    // Status::Failure without server, target or transport; when the server opens no channel,
    // endedStatus(Status::JPIPNotAlive); Status::NoMemory.
    [[nodiscard]] int connect(const char* server, const char* proxy, const char* target,
                              const char* transport, const char* cacheDirectory);
    // host[:port]/target: the server's credentials are never part of it.
    const char* sourceName() const override { return m_name.c_str(); }
    // Waits (polling) for the main header, the file's header boxes and its metadata boxes (all
    // of them, or all the server sends); Status::JPIPNotAlive
    // when the client dies first or the server leaves them out (see waitFor), Status::Failure
    // when metadata-bin 0 is complete without being a JP2 file. A server that refuses the
    // metadata and sends none of it unasked leaves the codestream of the main header alone.
    // Asks for the scene's resolution and region; Status::Failure when the image size cannot
    // be read.
    [[nodiscard]] int postWindow(const PXISceneRect& scene);
    bool isIdle() const { return m_client && m_client->isIdle(); }
    bool isAlive() const { return m_client && m_client->isAlive(); }
    bool windowCutShort() const { return m_client && m_client->windowCutShort(); }
    // The time each of the client's exchanges may take once connected (the user's
    // DownloadTimeLimit); 0, as at first, for none.
    void setExchangeTimeLimit(std::chrono::seconds limit);

protected:
    [[nodiscard]] int createCodestream(int index, CodestreamEntry& entry) override;
    // Why the client ended, as a status: the HTTP status the server answered a request with, the
    // HTTP layer's failure of the exchange (Status::fromHttpStatus, fromWin32Error), or
    // Status::JPIPReplyUnreadable for a reply of success that was empty or could not be read;
    // `otherwise` when it tells none of them.
    int endedStatus(int otherwise) const;
    jp2kit::JpipClient* client() const { return m_client.get(); }
    JPIPEvent& event() { return m_event; }

private:
    // Polls `ready` until it is true: Status::Ok. A client that goes idle first is asked again,
    // kRequestsAgain times. Status::JPIPNotAlive when the client is idle once more after that, or
    // receives nothing for as long as the http layer lets a request stay silent; when it dies,
    // endedStatus(Status::JPIPNotAlive). The
    // bytes the client receives meanwhile are told to the waiting thread's download limits.
    template <class Ready>
    [[nodiscard]] int waitFor(Ready&& ready);
    void tellReceived();

    std::string m_name;
    JPIPEvent m_event;
    std::unique_ptr<jp2kit::JpipClient> m_client;
    std::unique_ptr<Notifier> m_notifier;
    // The client's bytes already told to a waiting thread's limits.
    std::int64_t m_told = 0;
    std::chrono::seconds m_exchangeLimit{0};
};

} // namespace Parvix
