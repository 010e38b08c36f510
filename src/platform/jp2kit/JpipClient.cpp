#include "platform/jp2kit/JpipClient.h"

#include "platform/http/HttpStream.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/http/WinInetErrors.h"
#include "platform/jp2kit/JpipCodestream.h"
#include "platform/jp2kit/JpipFamilyFile.h"
#include "platform/jp2kit/JpipMessages.h"
#include "platform/jp2kit/JpipWindowBins_internal.h"
#include "platform/jp2kit/JpipWindowCover_internal.h"
#include "platform/locale/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace Parvix::jp2kit {
namespace {

// How often a connect looks at its caller's download limits.
constexpr std::chrono::milliseconds kLimitPoll{200};

// A field of the JPIP-cnew header: "cid=...,path=...,transport=...".
std::string cnewField(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        const std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && platform::equalsAsciiCase(item.substr(0, eq), name))
            return std::string(item.substr(eq + 1));
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return {};
}

std::string withQuery(const std::string& url, const std::string& fields) {
    return url + (url.find('?') == std::string::npos ? '?' : '&') + fields;
}

// A request for the boxes of these types, from metadata-bin 0 down (a space in a type is
// written "_"); empty for none.
std::string metadataFields(const std::vector<std::uint32_t>& types) {
    std::string names;
    for (const std::uint32_t type : types) {
        std::string name;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = char((type >> shift) & 0xFF);
            if (c == ' ')
                name += '_';
            else if (std::isalnum(static_cast<unsigned char>(c)) != 0)
                name += c;
            else
                break;
        }
        // A type that a request cannot name is left out.
        if (name.size() == 4)
            names += (names.empty() ? "" : ";") + name;
    }
    return names.empty() ? std::string() : "metareq=[" + names + "]R0";
}

} // namespace

JpipClient::JpipClient() = default;

JpipClient::~JpipClient() {
    close();
}

void JpipClient::connect(const std::string& server, const char* /*proxy*/,
                         const std::string& target, const std::string& transport,
                         const char* /*cacheDirectory*/) {
    if (m_thread.joinable() || transport != "http" || server.empty())
        return;
    const std::size_t at = server.rfind('@');
    m_host = at == std::string::npos ? server : server.substr(at + 1);
    if (at != std::string::npos) {
        const std::string userInfo = server.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        m_credentials.emplace(userInfo.substr(0, colon), colon == std::string::npos
                                                             ? std::string()
                                                             : userInfo.substr(colon + 1));
    }
    std::string_view path(target);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    m_base = "http://" + m_host + "/" + std::string(path);
    {
        const std::lock_guard lock(m_mutex);
        m_working = true;
    }
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    // The exchange runs on the client's thread, but the connect answers to the download limits of
    // the thread that waits for it: past them the exchange is stopped, which decides the connect.
    while (!m_changed.wait_for(lock, kLimitPoll, [this] { return m_connectDecided; }))
        if (platform::http::threadFetchLimitError() != 0)
            m_stop = true;
}

void JpipClient::close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_stop = true;
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_alive = false;
}

JpipFailure JpipClient::failure() const {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void JpipClient::setExchangeTimeLimit(std::chrono::seconds limit) {
    m_exchangeLimitSeconds.store(limit.count());
}

void JpipClient::noteFailureLocked(int error, long status) {
    if (m_stop)
        return;
    m_failure = {};
    // A reply of another status is refused by the body callback, which the HTTP layer answers
    // with its write error: the status is the cause.
    if (status != 0 && (status < 200 || status >= 300))
        m_failure.httpStatus = status;
    else if (error != platform::wininet::WriteFault)
        m_failure.error = error;
}

void JpipClient::noteUnreadableLocked() {
    if (m_stop)
        return;
    m_failure = {};
    m_failure.unreadableReply = true;
}

bool JpipClient::isIdle() const {
    const std::lock_guard lock(m_mutex);
    return !m_working && !m_pending;
}

bool JpipClient::windowCutShort() const {
    const std::lock_guard lock(m_mutex);
    return !m_working && !m_pending && m_cutShort;
}

bool JpipClient::metadataComplete() const {
    return jpipMissingMetadata(m_cache.snapshot(JpipClass::Metadata)).empty();
}

std::int64_t JpipClient::metadataBytes() const {
    std::int64_t total = 0;
    for (const auto& [key, bin] : m_cache.snapshot(JpipClass::Metadata).bins)
        total += std::int64_t(bin.bytes.size());
    return total;
}

std::string JpipClient::metadataRequest() const {
    return m_askMetadata
               ? metadataFields(jpipMissingMetadata(m_cache.snapshot(JpipClass::Metadata)))
               : std::string();
}

void JpipClient::postWindow(const JpipWindow& window) {
    {
        const std::lock_guard lock(m_mutex);
        m_pending = window;
    }
    m_changed.notify_all();
}

void JpipClient::requestAgain() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing || !m_alive || m_working || m_pending)
            return;
        m_working = true;
    }
    m_changed.notify_all();
}

void JpipClient::installNotifier(JpipClientNotifier* notifier) {
    const std::lock_guard lock(m_mutex);
    m_notifier = notifier;
}

void JpipClient::notify() {
    JpipClientNotifier* notifier = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        notifier = m_notifier;
    }
    if (notifier != nullptr)
        notifier->notify();
}

void JpipClient::finish() {
    m_alive = false;
    {
        const std::lock_guard lock(m_mutex);
        m_connectDecided = true;
        m_working = false;
    }
    m_changed.notify_all();
    notify();
}

void JpipClient::run() {
    const std::string len = "&len=" + std::to_string(kReplyBytes);
    const std::string open = withQuery(m_base, "type=jpp-stream&cnew=http" + len);
    const std::string metareq = metadataRequest();
    Outcome opened =
        exchange(metareq.empty() ? open : withQuery(open, metareq), true, !metareq.empty());
    if (opened == Outcome::refused) {
        m_askMetadata = false;
        m_metadataRefused = true;
        opened = exchange(open, true, false);
    }
    if (opened != Outcome::ok) {
        finish();
        return;
    }
    for (;;) {
        std::string url;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closing || m_pending || m_working; });
            if (m_closing)
                break;
            if (m_pending) {
                m_current = m_pending;
                m_pending.reset();
                m_cover = std::make_unique<JpipWindowCover>(*m_current);
                m_cutShort = false;
            }
            m_working = true;
            url =
                withQuery(m_channelPath.empty() ? m_base : "http://" + m_host + "/" + m_channelPath,
                          "cid=" + m_channel + "&type=jpp-stream" + len);
            if (m_cover) {
                const JpipWindow& asked = m_cover->request();
                url += "&fsiz=" + std::to_string(asked.fullWidth) + "," +
                       std::to_string(asked.fullHeight) + "&roff=" + std::to_string(asked.x) + "," +
                       std::to_string(asked.y) + "&rsiz=" + std::to_string(asked.width) + "," +
                       std::to_string(asked.height);
            }
        }
        const std::string metareq = metadataRequest();
        if (!metareq.empty())
            url = withQuery(url, metareq);
        const std::int64_t metadataBefore = metareq.empty() ? 0 : metadataBytes();
        const Outcome outcome = exchange(url, false, !metareq.empty());
        // Refused: the same request goes again without the metadata (m_working still holds).
        if (outcome == Outcome::refused) {
            m_askMetadata = false;
            m_metadataRefused = true;
        } else if (outcome == Outcome::failed)
            break;
        else if (!metareq.empty() && metadataBytes() == metadataBefore)
            m_askMetadata = false;
    }
    finish();
}

JpipClient::Outcome JpipClient::exchange(const std::string& url, bool first, bool mayRefuse) {
    JpipMessageParser parser;
    std::string cnew;
    // What the server made of the window asked for, where it changed it.
    std::optional<std::string> frame, offset, size;
    bool decided = !first;
    const std::uint64_t before = m_cache.additions();
    // `error`: the exchange's, once it has ended.
    const auto decide = [&](long status, int error) {
        if (decided)
            return;
        decided = true;
        const std::string channel = status >= 200 && status < 300 ? cnewField(cnew, "cid") : "";
        {
            const std::lock_guard lock(m_mutex);
            m_channel = channel;
            m_channelPath = cnewField(cnew, "path");
            // Kept before the connect hears of its end, which it tells.
            if (channel.empty())
                noteFailureLocked(error, status);
            m_connectDecided = true;
        }
        m_alive = !channel.empty();
        m_changed.notify_all();
    };

    platform::http::HttpStreamRequest request;
    request.url = url;
    if (m_credentials)
        request.credentials =
            platform::http::HttpCredentials{m_credentials->first, m_credentials->second};
    request.onHeader = [&](std::string_view name, std::string_view value) {
        if (platform::equalsAsciiCase(name, "JPIP-cnew"))
            cnew = value;
        else if (platform::equalsAsciiCase(name, "JPIP-fsiz"))
            frame = value;
        else if (platform::equalsAsciiCase(name, "JPIP-roff"))
            offset = value;
        else if (platform::equalsAsciiCase(name, "JPIP-rsiz"))
            size = value;
    };
    const auto refused = [mayRefuse](long status) { return mayRefuse && status >= 400; };
    request.onBody = [&](long status, std::span<const std::uint8_t> bytes) {
        if (refused(status))
            return false;
        decide(status, 0);
        if (!m_alive || status < 200 || status >= 300 || !parser.feed(bytes, m_cache))
            return false;
        if (!m_limitsSet && m_cache.binState(JpipClass::MainHeader, 0).second) {
            const JpipBinSnapshot bins = m_cache.snapshot();
            const JpipBin* main = bins.find(JpipClass::MainHeader, 0);
            if (main != nullptr && main->complete) {
                m_limitsSet = true;
                if (const auto limits = jpipIdLimits(main->bytes))
                    m_cache.setIdLimits(limits->tiles, limits->precincts);
            }
        }
        notify();
        return true;
    };
    request.cancelled = [this] { return m_stop.load(); };
    platform::http::HttpStreamResult result;
    {
        const platform::http::ThreadFetchScope limit(platform::http::currentLimitsWithin(
            std::chrono::seconds(m_exchangeLimitSeconds.load())));
        result = platform::http::streamRequest(request);
    }
    if (refused(result.status) && !m_stop)
        return Outcome::refused;
    decide(result.status, result.error);
    const bool success = result.status >= 200 && result.status < 300;
    if (!m_alive || result.error != 0 || !success || !parser.atBoundary() || !parser.ended()) {
        const std::lock_guard lock(m_mutex);
        // Whole, or refused by the body callback (the HTTP layer's write error) because its
        // bytes cannot be JPIP: the reply itself is at fault, not the connection.
        if (m_alive && success &&
            (result.error == 0 || result.error == platform::wininet::WriteFault))
            noteUnreadableLocked();
        else
            noteFailureLocked(result.error, result.status);
        return Outcome::failed;
    }
    const int reason = parser.endReason();
    // A reply that ends the window, or brings nothing new, leaves nothing to ask for, but for
    // what the server left out of the window it was asked.
    const bool done = reason == JpipEndReason::ImageDone || reason == JpipEndReason::WindowDone;
    const bool nothingNew = m_cache.additions() == before;
    const bool ended = done || nothingNew;
    std::optional<JpipWindow> served;
    {
        const std::lock_guard lock(m_mutex);
        if (m_cover) {
            served = servedWindow(m_cover->request(), frame, offset, size);
            if (!served) {
                noteUnreadableLocked();
                return Outcome::failed;
            }
        }
    }
    // A server that says it has sent all of the window while what the window needs is not all
    // here answered with what was not this window's: the data of another image or session, or
    // what it had sent before. Taken as the window's end, it would leave the view short, or grey,
    // and counted whole.
    if (served && done && !jpipHoldsWindow(m_cache, *served)) {
        const std::lock_guard lock(m_mutex);
        noteUnreadableLocked();
        return Outcome::failed;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_working = !ended;
        if (served) {
            if (ended && reason != JpipEndReason::ImageDone) {
                const JpipWindowCover::Next next = m_cover->ended(*served);
                m_working = next == JpipWindowCover::Next::more;
                m_cutShort = next == JpipWindowCover::Next::cutShort;
            }
            // Nothing of the window, and not that it is done: whatever region the reply says it
            // served, the server sends no more of it, and asking again would bring as little.
            if (nothingNew && !done) {
                m_working = false;
                m_cutShort = true;
            }
        }
    }
    notify();
    return Outcome::ok;
}

} // namespace Parvix::jp2kit
