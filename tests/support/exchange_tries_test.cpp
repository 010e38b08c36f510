// Which failed exchanges are tried again, and how the tries of one download meet the server and
// the time limit: against a loopback server, through the whole-resource download.
#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/WinInetErrors.h"
#include "support/download/ExchangeTries.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace wininet = platform::wininet;
using Clock = std::chrono::steady_clock;
using fixtures::LoopbackHttpServer;

int http(long status) {
    return Status::fromHttpStatus(status);
}

int win32(int error) {
    return Status::fromWin32Error(error);
}

// What another try can mend is tried again; a refusal the same request meets again, a server
// that stopped answering, a limit and this side's own failures are not.
TEST(ExchangeTries, WhatIsWorthAnotherTry) {
    struct Case {
        const char* name;
        int status;
        bool again;
    };
    const Case cases[] = {
        {"HTTP 500", http(500), true},
        {"HTTP 502", http(502), true},
        {"HTTP 503", http(503), true},
        {"HTTP 504", http(504), true},
        {"HTTP 599", http(599), true},
        {"HTTP 408 Request Timeout", http(408), true},
        {"HTTP 429 Too Many Requests", http(429), true},
        {"HTTP 400", http(400), false},
        {"HTTP 401: the same credentials again", http(401), false},
        {"HTTP 403: the same credentials again", http(403), false},
        {"HTTP 404", http(404), false},
        {"HTTP 410", http(410), false},
        {"HTTP 304", http(304), false},
        {"connection cut off", win32(wininet::ConnectionAborted), true},
        {"connection reset", win32(wininet::ConnectionReset), true},
        {"reply that is not HTTP", win32(wininet::InvalidServerResponse), true},
        {"the server did not answer in time", win32(wininet::Timeout), false},
        {"the user's time limit", win32(wininet::TimeLimit), false},
        {"cancelled", win32(wininet::OperationCancelled), false},
        {"server not reachable", win32(wininet::CannotConnect), false},
        {"name not resolved", win32(wininet::NameNotResolved), false},
        {"password refused", win32(wininet::IncorrectPassword), false},
        {"certificate not trusted", win32(wininet::InvalidCa), false},
        {"larger than its size limit", win32(wininet::FileTooLarge), false},
        {"disk full", win32(wininet::DiskFull), false},
        {"message stream malformed or short", Status::WX3MalformedReply, true},
        {"no message stream", Status::WX3InfoHeaderFlags, true},
        {"a reply to another request", Status::WX3NotFound, true},
        {"an embedded image's reply to another", Status::WvxletForeignReplyMismatch, true},
        {"Wvxlet package malformed", Status::WvxletPackageUnreadable, true},
        {"no Wvxlet package", Status::WvxletBadSignature, true},
        {"Wvxlet section without its mark", Status::WvxletNoSectionMark, true},
        {"Wvxlet section of no type", Status::WvxletBadSectionType, true},
        {"WX2 data short", Status::WX2ShortRead, true},
        {"the image server's error message", Status::WX3ServerError, false},
        {"a version not read", Status::WX3Unsupported, false},
        {"larger than this viewer takes", Status::WX3NoMemory, false},
        {"out of memory", Status::NoMemory, false},
        {"a failure of this side", Status::Failure, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worthAnotherTry(c.status), c.again) << c.name;
}

// A loopback server that answers each request of /r with the next of its replies (the last one
// for good once they run out), and a download that tries it as a view's downloads do.
class Tries : public testing::Test {
protected:
    // Between downloads only: the handler reads the replies.
    void serve(std::vector<LoopbackHttpServer::Reply> replies) {
        m_replies = std::move(replies);
        m_served = 0;
        server.setHandler("/r", [this](const LoopbackHttpServer::Request&) {
            const std::size_t at = m_served.fetch_add(1);
            return m_replies[std::min(at, m_replies.size() - 1)];
        });
    }

    // The status, and the time the tries took.
    int download(const ExchangeTries& tries, Clock::duration& took) {
        const Clock::time_point start = Clock::now();
        const int status = runExchangeTries(tries, [&] {
            PXUrl url(server.url("/r"));
            std::unique_ptr<PXIOStreamInf> stream;
            SimpleDownloader downloader;
            const int tried = downloader.openStream(url, stream);
            (void)downloader.removeFromCache(url);
            return tried;
        });
        took = Clock::now() - start;
        return status;
    }

    std::size_t asked() const { return server.requestCount("/r"); }

    fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;

private:
    std::vector<LoopbackHttpServer::Reply> m_replies;
    std::atomic<std::size_t> m_served{0};
};

LoopbackHttpServer::Reply status(int code) {
    return {.status = code, .body = "refused"};
}

const LoopbackHttpServer::Reply kSound{.body = std::string(5000, 'x')};

// Three tries at most, a short pause before each later one; what cannot be mended is asked once.
TEST_F(Tries, EachReplyIsTriedAsItsStatusDeserves) {
    struct Case {
        const char* name;
        std::vector<LoopbackHttpServer::Reply> replies;
        int status;
        std::size_t asked;
    };
    LoopbackHttpServer::Reply cut = kSound;
    cut.truncateAfter = 100;
    LoopbackHttpServer::Reply login = kSound;
    login.requiredCredentials = LoopbackHttpServer::Credentials{"user", "secret"};
    const Case cases[] = {
        {"503, then the reply", {status(503), kSound}, Status::Ok, 2},
        {"429, 502, then the reply", {status(429), status(502), kSound}, Status::Ok, 3},
        {"cut off, then the reply", {cut, kSound}, Status::Ok, 2},
        {"500 to every try", {status(500)}, http(500), 3},
        {"408 to every try", {status(408)}, http(408), 3},
        {"cut off, then 404", {cut, status(404)}, win32(wininet::ConnectionAborted), 2},
        {"401: credentials asked for", {login}, http(401), 1},
        {"403", {status(403), kSound}, http(403), 1},
        {"404", {status(404), kSound}, http(404), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = asked();
        serve(c.replies);
        Clock::duration took{};
        EXPECT_EQ(download({.attempts = 3, .backOff = std::chrono::milliseconds(100)}, took),
                  c.status);
        EXPECT_EQ(asked() - before, c.asked);
        // The pauses: 100 ms before the second try, 200 ms before the third.
        EXPECT_GE(took, std::chrono::milliseconds(c.asked >= 3 ? 300 : c.asked == 2 ? 100 : 0));
    }
}

// The time limit bounds every try and the whole sequence: a server that stalls is told when
// the limit is reached, however patient the HTTP layer's own time-outs are, and a try that
// could not begin before the limit is not made.
TEST_F(Tries, TheTimeLimitBoundsEveryTryAndAllOfThem) {
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(30);
    patient.connectTimeout = std::chrono::seconds(30);
    platform::http::setHttpSettings(patient);
    LoopbackHttpServer::Reply stalled = kSound;
    stalled.stallAfter = 1000;
    LoopbackHttpServer::Reply silent = kSound;
    silent.stallAfter = 0;
    LoopbackHttpServer::Reply late = status(503);
    late.latency = std::chrono::milliseconds(300);
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        int status;
        std::size_t asked;
        Clock::duration atLeast;
        Clock::duration atMost;
        Clock::duration backOff = std::chrono::milliseconds(250);
    };
    const Case cases[] = {
        {"stalls within the body", stalled, win32(wininet::TimeLimit), 1, std::chrono::seconds(1),
         std::chrono::seconds(3)},
        {"stalls after the headers", silent, win32(wininet::TimeLimit), 1, std::chrono::seconds(1),
         std::chrono::seconds(3)},
        // 0.3 s, then a pause of 2 s would end past the limit of 1 s.
        {"503 too late for another try", late, http(503), 1, std::chrono::milliseconds(300),
         std::chrono::seconds(1), std::chrono::seconds(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = asked();
        serve({c.reply});
        Clock::duration took{};
        EXPECT_EQ(
            download({.attempts = 3, .timeLimit = std::chrono::seconds(1), .backOff = c.backOff},
                     took),
            c.status);
        EXPECT_EQ(asked() - before, c.asked);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.atMost);
    }
}

} // namespace
} // namespace Parvix
