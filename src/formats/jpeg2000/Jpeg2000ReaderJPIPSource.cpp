#include "formats/jpeg2000/Jpeg2000ReaderJPIPSource.h"

#include "core/PXHttpStatus.h"
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/J2KKitCall.h"
#include "image/scene/PXISceneRect.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/jp2kit/JpxSource.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <thread>

namespace Parvix {
namespace {

constexpr std::uint32_t kCodestreamBox = jp2kit::boxType("jp2c");
constexpr int kMaxLevel = 32;

// A size on the reference grid at a level f times coarser, rounded up.
std::int64_t reduced(std::int64_t v, std::int64_t f) {
    return v > 0 ? (v - 1) / f + 1 : v / f;
}

} // namespace

void JPIPEvent::set() {
    {
        const std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_signal.notify_one();
}

bool JPIPEvent::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_signal.wait_for(lock, timeout, [this] { return m_set; }))
        return false;
    m_set = false;
    return true;
}

void Notifier::notify() {
    const std::int64_t count = m_client.receivedBytes();
    // A client that died is as final as an idle one: the waiting download must hear of it.
    if (count - m_lastSignal > kBytesPerSignal || m_client.isIdle() || !m_client.isAlive()) {
        m_lastSignal = count;
        m_event.set();
    }
}

Jpeg2000ReaderJPIPSource::~Jpeg2000ReaderJPIPSource() {
    reset();
    // The network thread ends before the notifier and the event it reaches go.
    if (m_client)
        m_client->close();
}

int Jpeg2000ReaderJPIPSource::connect(const char* server, const char* proxy, const char* target,
                                      const char* transport, const char* cacheDirectory) {
    reset();
    if (server == nullptr || *server == '\0' || target == nullptr || transport == nullptr)
        return Status::Failure;
    if (const int status = statusOfVoid([&] {
            if (m_client)
                m_client->close();
            m_notifier.reset();
            m_client = std::make_unique<jp2kit::JpipClient>();
            m_control = std::make_unique<Jpeg2000CompressedSourceControlBase>();
            m_told = 0;
        }))
        return status;
    m_client->connect(server, proxy, target, transport, cacheDirectory);
    // The caller's download limits stopped it: they say why better.
    if (const int limit = platform::http::threadFetchLimitError())
        return Status::fromWin32Error(limit);
    if (!m_client->isAlive())
        return endedStatus(Status::JPIPNotAlive);
    m_client->setExchangeTimeLimit(m_exchangeLimit);
    if (const int status = statusOfVoid([&] {
            std::string_view path(target);
            while (!path.empty() && path.front() == '/')
                path.remove_prefix(1);
            m_name = m_client->host() + "/" + std::string(path);
            m_notifier = std::make_unique<Notifier>(*m_client, m_event);
        }))
        return status;
    m_client->installNotifier(m_notifier.get());
    return finishOpen();
}

void Jpeg2000ReaderJPIPSource::setExchangeTimeLimit(std::chrono::seconds limit) {
    m_exchangeLimit = limit;
    if (m_client)
        m_client->setExchangeTimeLimit(limit);
}

int Jpeg2000ReaderJPIPSource::endedStatus(int otherwise) const {
    const jp2kit::JpipFailure failure = m_client ? m_client->failure() : jp2kit::JpipFailure{};
    if (failure.httpStatus != 0)
        return Status::fromHttpStatus(failure.httpStatus);
    if (failure.error != 0)
        return Status::fromWin32Error(failure.error);
    if (failure.unreadableReply)
        return Status::JPIPReplyUnreadable;
    return otherwise;
}

void Jpeg2000ReaderJPIPSource::tellReceived() {
    // The exchanges run on the client's thread: the thread that waits for them hears of their
    // bytes as it would of a download of its own (an open's progress shows them).
    if (const std::int64_t bytes = m_client->receivedBytes(); bytes > m_told) {
        platform::http::noteThreadFetchBytes(std::uint64_t(bytes - m_told));
        m_told = bytes;
    }
}

template <class Ready>
int Jpeg2000ReaderJPIPSource::waitFor(Ready&& ready) {
    const platform::http::HttpSettings settings = platform::http::httpSettings();
    // A reply silent for longer has been ended by the http layer; an idle client that stays
    // silent as long has nothing more coming.
    const std::chrono::steady_clock::duration silence =
        settings.connectTimeout + settings.lowSpeedTime;
    int askedAgain = 0;
    std::int64_t received = m_client->receivedBytes();
    auto lastNews = std::chrono::steady_clock::now();
    for (;;) {
        tellReceived();
        if (const int limit = platform::http::threadFetchLimitError())
            return Status::fromWin32Error(limit);
        // Idleness first: a reply's data is in the cache before the client turns idle, so
        // `ready` below sees all that an idle client will ever have.
        const bool idle = m_client->isIdle();
        if (ready())
            return Status::Ok;
        if (!m_client->isAlive())
            return ready() ? Status::Ok : endedStatus(Status::JPIPNotAlive);
        const auto now = std::chrono::steady_clock::now();
        if (idle) {
            if (askedAgain == kRequestsAgain)
                return Status::JPIPNotAlive;
            ++askedAgain;
            m_client->requestAgain();
            lastNews = now;
        }
        if (const std::int64_t bytes = m_client->receivedBytes(); bytes != received) {
            received = bytes;
            lastNews = now;
        } else if (now - lastNews > silence) {
            return Status::JPIPNotAlive;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

int Jpeg2000ReaderJPIPSource::createCodestream(int, CodestreamEntry& entry) {
    jp2kit::JpipCacheSource& cache = m_client->cacheSource();
    if (const int status = statusOfVoid([&] {
            m_family = std::make_unique<jp2kit::FamilySource>();
            (void)m_family->open(&cache);
        }))
        return status;
    if (const int status =
            waitFor([&] { return m_client->binState(jp2kit::JpipClass::MainHeader, 0).second; }))
        return status;

    bool notJp2 = false;
    const int waited = kitStatusOf([&] {
        jp2kit::Jp2Source jp2;
        return waitFor([&] {
            const bool binComplete = m_client->binState(jp2kit::JpipClass::Metadata, 0).second;
            // Settled before the view is taken: boxes that arrive later would move the
            // codestream box of the file the readers have opened.
            const bool settled = m_client->metadataSettled();
            // A server that refuses to send the metadata, and sends none unasked, leaves the
            // codestream alone: its main header says all the decoder needs, and the view's
            // window can only be asked for once it is open.
            const bool withoutMetadata =
                m_client->metadataRefused() && !binComplete && m_client->isIdle();
            cache.refresh();
            if (!jp2.open(*m_family)) {
                notJp2 = binComplete;
                return notJp2 || withoutMetadata;
            }
            return settled && (jp2.readHeader() || withoutMetadata);
        });
    });
    if (notJp2)
        return Status::Failure;
    if (waited != Status::Ok)
        return waited;
    // The header describes the channels (a palette's colours among them) as a file's does; a
    // header the box layer cannot read leaves the components as they are.
    if (!m_jpx)
        if (const int status = kitStatusOf([&] {
                auto jpx = std::make_unique<jp2kit::JpxSource>();
                if (jpx->open(*m_family) == 1)
                    m_jpx = std::move(jpx);
                return Status::Ok;
            }))
            return status;

    return kitStatusOf([&] {
        CodestreamEntry opened;
        opened.box = std::make_unique<jp2kit::InputBox>();
        bool found = false;
        for (bool more = opened.box->open(*m_family); more; more = opened.box->openNext())
            if (opened.box->type() == kCodestreamBox) {
                found = true;
                break;
            }
        if (!found)
            return Status::Failure;
        opened.codestream = std::make_unique<jp2kit::Codestream>();
        opened.codestream->create(*opened.box);
        opened.users = 1;
        entry = std::move(opened);
        return Status::Ok;
    });
}

int Jpeg2000ReaderJPIPSource::postWindow(const PXISceneRect& scene) {
    const jp2kit::Codestream* cs = codestream(0);
    int y0 = 0, x0 = 0, height = 0, width = 0;
    if (cs == nullptr || !cs->get("Sorigin", 0, 0, y0) || !cs->get("Sorigin", 0, 1, x0) ||
        !cs->get("Ssize", 0, 0, height) || !cs->get("Ssize", 0, 1, width))
        return Status::Failure;
    const double m = scene.magnification();
    int level = m > 0 ? int(std::floor(0.5 - std::log2(m))) : 0;
    level = std::clamp(level, 0, kMaxLevel);
    const std::int64_t f = std::int64_t(1) << level;
    // SIZ values are unsigned 32-bit numbers that the named values carry as int.
    const auto u = [](int v) { return std::int64_t(std::uint32_t(v)); };
    jp2kit::JpipWindow window;
    window.fullWidth = reduced(u(width), f) - reduced(u(x0), f);
    window.fullHeight = reduced(u(height), f) - reduced(u(y0), f);
    window.x = std::int64_t(std::floor(scene.x()));
    window.y = std::int64_t(std::floor(scene.y()));
    window.width = std::int64_t(std::ceil(scene.width()));
    window.height = std::int64_t(std::ceil(scene.height()));
    m_client->postWindow(window);
    return Status::Ok;
}

} // namespace Parvix
