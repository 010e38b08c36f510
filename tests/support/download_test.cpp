#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "platform/http/HttpFetch.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/UrlCache.h"
#include "platform/http/WinInetErrors.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXUrl.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Parvix {
namespace {

namespace http = platform::http;
namespace wininet = platform::wininet;
using fixtures::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string rather
// than an error, so callers compare against the expected body.
std::string contentOf(const PXFilePath& path) {
    std::ifstream in(path.utf8Path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cycles through 'a' to 'z', so a size of 28 gives the alphabet followed by "ab"; a cut or
// reordered body then differs from the whole.
std::string bodyOf(int size) {
    std::string body;
    for (int i = 0; i < size; ++i)
        body += static_cast<char>('a' + i % 26);
    return body;
}

// Each test gets a fresh cache environment, loopback server and downloader.
class Download : public ::testing::Test {
protected:
    // Downloads `url`, answers the status; the cache must then hold the entry exactly when the
    // status is 0, and never a partial file.
    int download(const std::string& url, PXFilePath* out = nullptr) {
        PXUrl parsed(url);
        PXFilePath file;
        // downloadToCache may change parsed in place (it drops port 80), so the cache lookup uses
        // parsed.toString() rather than the url text.
        const int status = downloader.downloadToCache(parsed, file);
        PXFilePath found;
        EXPECT_EQ(findUrlCacheFile(found, parsed.toString().c_str()), status == Status::Ok) << url;
        // Every name in the cache folder is checked, so a body left half-written by a failed
        // download would show up here.
        for (const std::string& name : environment.cacheFiles())
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        if (out)
            *out = file;
        return status;
    }

    // Each call starts again from quickSettings, so passing a lambda that changes nothing restores
    // the quick settings, as the credential and stall tests do between downloads.
    static void setSettings(const std::function<void(http::HttpSettings&)>& change) {
        http::HttpSettings settings = fixtures::HttpTestEnvironment::quickSettings();
        change(settings);
        http::setHttpSettings(std::move(settings));
    }

    fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    SimpleDownloader downloader;
};

TEST_F(Download, ACachedResourceIsFetchedOnceUntilItsFileGoes) {
    server.setReply("/tile.wx3", {.body = "tile bytes"});
    const std::string url = server.url("/tile.wx3?x=1");
    PXFilePath first;
    PXFilePath second;
    // The second download is answered from the cache: one request reaches the server, and both
    // calls give the same file.
    ASSERT_EQ(download(url, &first), Status::Ok);
    ASSERT_EQ(download(url, &second), Status::Ok);
    EXPECT_EQ(server.requestCount("/tile.wx3"), 1u);
    EXPECT_STREQ(first.utf8Path(), second.utf8Path());
    EXPECT_EQ(contentOf(first), "tile bytes");
    // The query stays in the request target, and the user agent sent is a fixed string.
    EXPECT_EQ(server.requests().front().target, "/tile.wx3?x=1");
    EXPECT_EQ(server.requests().front().userAgent, "PXIImageServerConnection");

    // Deleting the file behind the entry makes the next download fetch again, which raises the
    // count to 2.
    ASSERT_EQ(std::remove(first.utf8Path()), 0);
    ASSERT_EQ(download(url), Status::Ok);
    EXPECT_EQ(server.requestCount("/tile.wx3"), 2u);

    PXUrl parsed(url);
    // removeFromCache drops the entry, so the third download goes to the server again.
    EXPECT_EQ(downloader.removeFromCache(parsed), Status::Ok);
    ASSERT_EQ(download(url), Status::Ok);
    EXPECT_EQ(server.requestCount("/tile.wx3"), 3u);
    // Removing a URL that has no entry still answers Ok.
    PXUrl never("http://127.0.0.1:1/never");
    EXPECT_EQ(downloader.removeFromCache(never), Status::Ok);
}

TEST_F(Download, TheCacheKeepsNoUrlTextAndOnlyItsUserMayOpenIt) {
    server.setReply("/secret-name.wx3", {.body = "x"});
    PXFilePath file;
    ASSERT_EQ(download(server.url("/secret-name.wx3?pw=hunter2"), &file), Status::Ok);
    struct stat info {};
    ASSERT_EQ(::stat(environment.cacheFolder().c_str(), &info), 0);
    // Only the permission bits are compared: the folder must give the owner everything and give
    // the group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::vector<std::string> files = environment.cacheFiles();
    ASSERT_EQ(files.size(), 1u);
    // The single entry's name is 64 lowercase hex characters, so neither the path nor the query of
    // the URL appears among the file names.
    EXPECT_EQ(files[0].size(), 64u);
    EXPECT_EQ(files[0].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::string(file.utf8Path()), environment.cacheFolder() + '/' + files[0]);
}

TEST_F(Download, ThePort80IsDroppedFromTheKeyAndTheCallersUrl) {
    // An entry placed under the port-less key answers a URL with port 80, without any exchange.
    const std::optional<std::string> entry = http::urlCacheEntryPath("http://cached.invalid/x");
    ASSERT_TRUE(entry);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the download looks for it.
    std::ofstream(*entry) << "kept";
    PXUrl url("http://cached.invalid:80/x");
    PXFilePath file;
    EXPECT_EQ(downloader.downloadToCache(url, file), Status::Ok);
    // The caller's url is changed in place: after the call its port reads -1.
    EXPECT_EQ(url.port(), -1);
    // The host cannot be resolved, so the Ok status and the planted text show that no exchange was
    // made.
    EXPECT_EQ(contentOf(file), "kept");

    PXUrl removed("http://cached.invalid:80/x");
    EXPECT_EQ(downloader.removeFromCache(removed), Status::Ok);
    EXPECT_EQ(removed.port(), -1);
    PXFilePath gone;
    EXPECT_FALSE(findUrlCacheFile(gone, "http://cached.invalid/x"));

    // Any other port stays in the key.
    server.setReply("/p", {.body = "p"});
    // The server listens on a port other than 80, so that port stays both in the caller's url and
    // in the key the lookup uses.
    PXUrl withPort(server.url("/p"));
    ASSERT_EQ(downloader.downloadToCache(withPort, file), Status::Ok);
    EXPECT_EQ(withPort.port(), server.port());
    EXPECT_TRUE(findUrlCacheFile(gone, server.url("/p").c_str()));
}

TEST_F(Download, FailuresCacheNothing) {
    server.setReply("/missing", {.status = 404, .body = "error page"});
    server.setReply("/broken", {.status = 500, .body = "error page"});
    // Only 1000 of the 5000 bytes are sent before the connection closes, which is reported as
    // ConnectionAborted.
    server.setReply("/cut", {.body = bodyOf(5000), .truncateAfter = 1000});
    server.setReply("/to-file", {.status = 302, .location = "file:///etc/hostname"});
    server.setReply("/to-ftp", {.status = 302, .location = "ftp://127.0.0.1:1/x"});
    // Bodies that are not the whole resource.
    server.setReply("/nothing", {.status = 204});
    // A 204 has no body and a 206 carries only part of one; both answer the plain Status::Failure
    // rather than a status made from the HTTP code.
    server.setReply(
        "/part",
        {.status = 206, .body = "a part", .headers = {{"Content-Range", "bytes 0-5/100"}}});
    const struct Case {
        std::string url;
        int status;
    } cases[] = {
        // The server's own answer, so that a person can be told it.
        {server.url("/missing"), Status::fromHttpStatus(404)},
        {server.url("/broken"), Status::fromHttpStatus(500)},
        {server.url("/unscripted"), Status::fromHttpStatus(404)},
        {server.url("/cut"), Status::fromWin32Error(wininet::ConnectionAborted)},
        {server.url("/to-file"), Status::fromWin32Error(wininet::RedirectFailed)},
        {server.url("/to-ftp"), Status::fromWin32Error(wininet::RedirectFailed)},
        {server.url("/nothing"), Status::Failure},
        {server.url("/part"), Status::Failure},
        {"http://no-such-host.invalid/x", Status::fromWin32Error(wininet::NameNotResolved)},
        {"file:///etc/hostname", Status::fromWin32Error(wininet::UnrecognizedScheme)},
        {"ftp://127.0.0.1/x", Status::fromWin32Error(wininet::UnrecognizedScheme)},
        {server.url("/missing\r\nX-Injected: 1"), Status::fromWin32Error(wininet::InvalidUrl)},
        {server.url("/missing\n"), Status::fromWin32Error(wininet::InvalidUrl)},
        // Asked of no server: curl would take "missing" for one, and ask a name server for it.
        {"http:///missing", Status::fromWin32Error(wininet::InvalidUrl)},
        // Longer than a request may carry (curl would tell it as memory that ran out past 1 MiB).
        {server.url("/" + std::string(600 << 10, 'a')),
         Status::fromWin32Error(wininet::UrlTooLong)},
    };
    // A path the server was given no reply for answers 404, like /missing.
    for (const Case& c : cases)
        EXPECT_EQ(download(c.url), c.status) << c.url;
    // No case, however it failed, left a file in the cache.
    EXPECT_TRUE(environment.cacheFiles().empty());
    for (const LoopbackHttpServer::Request& request : server.requests())
        EXPECT_EQ(request.target.find('\n'), std::string::npos);
    // /missing was asked only by its own case: the URLs with a CR LF or LF in the path were
    // refused before any request was sent.
    EXPECT_EQ(server.requestCount("/missing"), 1u);
    // The int status for NameNotResolved is negative, and its unsigned bits are pinned to one
    // fixed value.
    EXPECT_LT(Status::fromWin32Error(wininet::NameNotResolved), 0);
    EXPECT_EQ(static_cast<unsigned>(Status::fromWin32Error(wininet::NameNotResolved)), 0x80072EE7u);
}

// The server is sent a URL's escapes as they were written, and what a request cannot carry as it
// is (a blank) escaped; a query, which the image server's requests encode themselves, keeps its
// escapes.
TEST_F(Download, ANameIsAskedForAsWritten) {
    // The server's routes match the decoded path. A blank is sent as %20 and decodes back to "/a
    // b.wx4"; %2520 is sent unchanged and decodes once to "/a%20b.wx4", which shows the downloader
    // did not decode it before sending.
    server.setReply("/a b.wx4", {.body = "blank"});
    server.setReply("/a%20b.wx4", {.body = "percent"});
    server.setReply("/q", {.body = "query"});
    // A plus in the path is sent as written, not turned into a blank or %2B.
    server.setReply("/c+d.wx4", {.body = "plus"});
    const struct Case {
        std::string url;
        std::string target;
        std::string body;
    } cases[] = {
        {server.url("/a b.wx4"), "/a%20b.wx4", "blank"},
        {server.url("/a%2520b.wx4"), "/a%2520b.wx4", "percent"},
        {server.url("/q?img=a%2Fb"), "/q?img=a%2Fb", "query"},
        {server.url("/c+d.wx4"), "/c+d.wx4", "plus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PXFilePath file;
        ASSERT_EQ(download(c.url, &file), Status::Ok);
        EXPECT_EQ(contentOf(file), c.body);
        // Each case uses a URL of its own, so the last recorded request is the one this download
        // made.
        EXPECT_EQ(server.requests().back().target, c.target);
    }
}

// A cache folder that another user owns or may write, or a link in its place, is not used: an
// entry planted in it would be shown for its URL without asking the server.
TEST_F(Download, ACacheFolderThatIsNotTheUsersAloneIsNotUsed) {
    server.setReply("/image.wx3", {.body = "from the server"});
    const std::string url = server.url("/image.wx3");
    const std::string folder = environment.cacheFolder();
    // Holds the real folder while a link takes its place, in the link case.
    const std::string elsewhere = folder + ".elsewhere";
    struct Case {
        const char* what;
        std::function<bool()> spoil;
    };
    const Case cases[] = {
        {"writable by others", [&] { return ::chmod(folder.c_str(), 0777) == 0; }},
        {"writable by the group", [&] { return ::chmod(folder.c_str(), 0770) == 0; }},
        {"a link",
         [&] {
             // The real folder moves aside and a symlink takes its name, so the path still leads
             // to a folder with the right mode, but through a link.
             return ::rename(folder.c_str(), elsewhere.c_str()) == 0 &&
                    ::symlink(elsewhere.c_str(), folder.c_str()) == 0;
         }},
        {"another user's",
         [&] { return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing both paths undoes the previous case's chmod, link or chown, so each case starts
        // from no folder.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        const std::optional<std::string> entry = http::urlCacheEntryPath(url);
        ASSERT_TRUE(entry);
        // The entry is planted before the folder is spoiled, so serving it would need no request.
        std::ofstream(*entry) << "planted";
        // A spoil that fails is accepted only on a run that is not root's.
        if (!c.spoil()) {
            EXPECT_NE(::geteuid(), 0u) << "only root can give a folder away";
            continue;
        }
        PXFilePath file;
        const int status = download(url, &file);
        // The refusal carries UnableToCacheFile, whose text names the cache folder, and
        // urlCacheDirectory then gives nothing.
        EXPECT_EQ(status, Status::fromWin32Error(wininet::UnableToCacheFile));
        EXPECT_NE(statusText(status).find("the download cache folder"), std::string::npos)
            << statusText(status);
        EXPECT_FALSE(http::urlCacheDirectory());
        // The planted entry was not served and the server was not asked either.
        EXPECT_EQ(server.requestCount("/image.wx3"), 0u);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
    // The folder made afresh is the user's alone, and used.
    PXFilePath file;
    // After both paths are removed, the download makes the folder again and this time uses it.
    ASSERT_EQ(download(url, &file), Status::Ok);
    EXPECT_EQ(contentOf(file), "from the server");
}

TEST_F(Download, ANulInTheUrlIsRefusedBeforeTheNetwork) {
    // The URL holds a NUL followed by more text; fetchIntoUrlCache receives the whole std::string,
    // answers InvalidUrl and records no request.
    const std::string url = server.url("/a") + std::string(1, '\0') + "b";
    EXPECT_EQ(http::fetchIntoUrlCache(url).error, wininet::InvalidUrl);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, AServerWhoseCertificateNobodyTrustsIsRefused) {
    // The name matches (127.0.0.1), so only the unknown issuer stands in the way.
    fixtures::TempDir keys;
    const LoopbackHttpServer::TlsIdentity identity{keys.file("cert.pem"), keys.file("key.pem")};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        identity.keyFile + "' -out '" + identity.certificateFile + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    LoopbackHttpServer tlsServer(identity);
    tlsServer.setReply("/a", {.body = "the resource"});
    EXPECT_EQ(download(tlsServer.url("/a")), Status::fromWin32Error(wininet::InvalidCa));
    // No request was recorded: the TLS handshake was refused before any HTTP request was read.
    EXPECT_EQ(tlsServer.requestCount("/a"), 0u);
}

TEST_F(Download, RedirectsBetweenHttpUrlsAreFollowed) {
    // A 301 to another http URL is followed, whereas redirects to file or ftp URLs fail with
    // RedirectFailed.
    server.setReply("/old", {.status = 301, .location = server.url("/new")});
    server.setReply("/new", {.body = "moved here"});
    PXFilePath file;
    ASSERT_EQ(download(server.url("/old"), &file), Status::Ok);
    EXPECT_EQ(contentOf(file), "moved here");
}

TEST_F(Download, A401AsksForCredentialsAndSendsAgain) {
    server.setReply("/private", {.body = "the resource", .requiredCredentials = {{"ann", "pw"}}});
    std::vector<std::string> asked;
    // The prompt's answers are used front first: the wrong password draws a second 401 and a
    // second prompt, and the right one succeeds.
    std::vector<std::optional<http::HttpCredentials>> script = {
        http::HttpCredentials{"ann", "wrong"}, http::HttpCredentials{"ann", "pw"}};
    setSettings([&](http::HttpSettings& settings) {
        settings.credentialPrompt = [&](const std::string& host) {
            asked.push_back(host);
            std::optional<http::HttpCredentials> answer = script.front();
            script.erase(script.begin());
            return answer;
        };
    });
    PXFilePath file;
    ASSERT_EQ(download(server.url("/private"), &file), Status::Ok);
    EXPECT_EQ(contentOf(file), "the resource");
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(server.requests().back().authorization, "Basic YW5uOnB3"); // ann:pw
}

TEST_F(Download, ACancelledPromptLeavesTheErrorPageOutOfTheCache) {
    server.setReply("/private", {.body = "the resource", .requiredCredentials = {{"ann", "pw"}}});
    int asked = 0;
    setSettings([&](http::HttpSettings& settings) {
        // An empty optional cancels the prompt: the 401 is reported and its error page is kept out
        // of the cache.
        settings.credentialPrompt = [&](const std::string&) {
            ++asked;
            return std::optional<http::HttpCredentials>();
        };
    });
    EXPECT_EQ(download(server.url("/private")), Status::fromHttpStatus(401));
    EXPECT_EQ(asked, 1);
    // Back to quick settings, which have no prompt set, so the 401 is answered straight away.
    setSettings([](http::HttpSettings&) {});
    EXPECT_EQ(download(server.url("/private")), Status::fromHttpStatus(401));
    EXPECT_TRUE(environment.cacheFiles().empty());
}

TEST_F(Download, AStalledReplyEndsByCancellationOrTimeOut) {
    server.setReply("/stall", {.body = bodyOf(4000), .stallAfter = 100});
    const auto start = std::chrono::steady_clock::now();
    // A low-speed time of 60 s rules out a time-out, so only the cancel callback, true 100 ms
    // after start, can end the stalled body.
    setSettings([start](http::HttpSettings& settings) {
        settings.lowSpeedTime = std::chrono::seconds(60);
        settings.cancelled = [start] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
        };
    });
    EXPECT_EQ(download(server.url("/stall")), Status::fromWin32Error(wininet::OperationCancelled));
    // Ending well under 5 s shows the stall does not hold back the cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Measured over the last seconds, the speed of a reply that sent some bytes stays up for a
    // while; one that sends none drops below 1 byte/s at once and ends after the low-speed time.
    server.setReply("/silent", {.body = bodyOf(10), .stallAfter = 0});
    // With the cancel callback gone, the quick settings' own low-speed time has to end the silent
    // reply as Timeout.
    setSettings([](http::HttpSettings&) {});
    const auto silentStart = std::chrono::steady_clock::now();
    EXPECT_EQ(download(server.url("/silent")), Status::fromWin32Error(wininet::Timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - silentStart, std::chrono::seconds(5));
}

TEST_F(Download, ASlowBodyArrivesWhole) {
    const std::string body = bodyOf(20000);
    // Ten 2000-byte pieces sent 10 ms apart must arrive whole, not be cut off by the speed checks.
    server.setReply(
        "/slow", {.body = body, .chunkBytes = 2000, .chunkDelay = std::chrono::milliseconds(10)});
    PXFilePath file;
    ASSERT_EQ(download(server.url("/slow"), &file), Status::Ok);
    EXPECT_EQ(contentOf(file), body);
}

TEST_F(Download, OpenStreamReadsTheCachedBody) {
    server.setReply("/s", {.body = "stream me"});
    PXUrl url(server.url("/s"));
    std::unique_ptr<PXIOStreamInf> stream;
    // openStream downloads the resource into the cache and opens the cached file.
    ASSERT_EQ(downloader.openStream(url, stream), Status::Ok);
    ASSERT_TRUE(stream && stream->isOpened());
    char text[32] = {};
    // read gives back the 9 bytes there are, fewer than the 32 asked for.
    EXPECT_EQ(stream->read(text, sizeof text), 9u);
    EXPECT_STREQ(text, "stream me");

    PXUrl missing(server.url("/none"));
    std::unique_ptr<PXIOStreamInf> none;
    // On failure the stream stays null and the HTTP 404 is returned as the status.
    EXPECT_EQ(downloader.openStream(missing, none), Status::fromHttpStatus(404));
    EXPECT_EQ(none, nullptr);
}

// A server answers a body without a length, piece after piece, for as long as it is read.
class EndlessBodyServer {
public:
    // Each call of the provider writes another 64 KiB piece and returns whether the write
    // succeeded, so the body ends only when a write fails, as when the client closes.
    EndlessBodyServer() {
        m_server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t, httplib::DataSink& sink) {
                                                      const std::string piece(64 * 1024, 'x');
                                                      return sink.write(piece.data(), piece.size());
                                                  });
        });
        // Bound and listening here: a request made before the thread runs waits in the backlog.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop makes listen_after_bind return, and only then can join finish.
    ~EndlessBodyServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/endless"; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A download's own limits: a body announced or grown past the size limit, a server that trickles
// past the time limit, and a cancellation each end it with their own error, keep nothing, and
// the progress told is the body's bytes so far.
TEST_F(Download, TheLimitsOfOneDownloadEndIt) {
    // The limit of 39999 is one byte under this 40000-byte body; the last case's limit of exactly
    // 40000 lets it through.
    const std::string body = bodyOf(40000);
    server.setReply("/large", {.body = body});
    // Two hundred bytes, one every 100 ms, take about 20 s, far past the 1 s time limit.
    server.setReply(
        "/trickle",
        {.body = bodyOf(200), .chunkBytes = 1, .chunkDelay = std::chrono::milliseconds(100)});
    EndlessBodyServer endless;
    std::atomic<bool> cancel{false};
    const struct Case {
        const char* name;
        std::string url;
        http::FetchControls controls;
        int status;
    } cases[] = {
        {"announced length past the limit",
         server.url("/large"),
         {.sizeLimit = 39999},
         Status::fromWin32Error(wininet::FileTooLarge)},
        {"no length, grows past the limit",
         endless.url(),
         {.sizeLimit = 1024 * 1024},
         Status::fromWin32Error(wininet::FileTooLarge)},
        {"trickles past the time limit",
         server.url("/trickle"),
         {.timeLimit = std::chrono::seconds(1)},
         Status::fromWin32Error(wininet::TimeLimit)},
        {"cancelled",
         server.url("/trickle"),
         {.cancelled = [&] { return cancel.load(); }},
         Status::fromWin32Error(wininet::OperationCancelled)},
        {"within both limits",
         server.url("/large"),
         {.timeLimit = std::chrono::seconds(60), .sizeLimit = 40000},
         Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> told;
        // The cases are const, so the controls are copied before the progress callback is added.
        http::FetchControls controls = c.controls;
        // Every case sets cancel, but only the cancelled case reads it, so that download ends
        // after its first progress report.
        controls.progress = [&](std::uint64_t bytes) {
            told.push_back(bytes);
            // The cancellation comes once the body has begun.
            cancel.store(true);
        };
        PXUrl url(c.url);
        std::unique_ptr<PXIOStreamInf> stream;
        EXPECT_EQ(downloader.openStream(url, controls, stream), c.status);
        // A stream is handed back only on success.
        EXPECT_EQ(stream != nullptr, c.status == Status::Ok);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        if (c.status == Status::Ok) {
            ASSERT_FALSE(told.empty());
            // The last progress report is the whole body, 40000 bytes.
            EXPECT_EQ(told.back(), body.size());
            EXPECT_EQ(environment.cacheFiles().size(), 1u);
        } else {
            EXPECT_TRUE(environment.cacheFiles().empty());
        }
        // Reset, so the next case starts uncancelled.
        cancel.store(false);
    }
}

} // namespace
} // namespace Parvix
