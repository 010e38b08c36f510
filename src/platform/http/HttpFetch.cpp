#include "platform/http/HttpFetch.h"

#include "platform/http/HttpCurl_internal.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/http/UrlCache.h"
#include "platform/http/WinInetErrors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace Parvix::platform::http {
namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlText {
    void operator()(char* text) const { curl_free(text); }
};

// A temporary file beside the cache entry, removed unless it is renamed into the entry's place.
class TemporaryBody {
public:
    explicit TemporaryBody(const std::string& entryPath) : m_entry(entryPath) {
        std::string pattern = entryPath + ".part.XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            m_error = errno;
            return;
        }
        m_file.reset(::fdopen(fd, "wb"));
        if (!m_file) {
            m_error = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            return;
        }
        m_path = std::move(pattern);
    }
    TemporaryBody(const TemporaryBody&) = delete;
    TemporaryBody& operator=(const TemporaryBody&) = delete;
    ~TemporaryBody() {
        m_file.reset();
        if (m_path)
            ::unlink(m_path->c_str());
    }

    bool isOpen() const { return m_file != nullptr; }
    int error() const { return m_error; }

    // Starts the body again: each attempt of a credential retry writes from the beginning.
    bool restart() {
        return m_file && std::fflush(m_file.get()) == 0 &&
               ::ftruncate(::fileno(m_file.get()), 0) == 0 &&
               std::fseek(m_file.get(), 0, SEEK_SET) == 0;
    }

    bool write(const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, m_file.get()) == size)
            return true;
        m_error = errno;
        return false;
    }

    // Closes the file and renames it into the entry's place.
    bool commit() {
        std::FILE* file = m_file.release();
        if (std::fclose(file) != 0 || ::rename(m_path->c_str(), m_entry.c_str()) != 0) {
            m_error = errno;
            return false;
        }
        m_path.reset();
        return true;
    }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string m_entry;
    std::optional<std::string> m_path;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    int m_error = 0;
};

int writeError(int error) {
    return error == ENOSPC ? wininet::DiskFull : wininet::WriteFault;
}

// Only a 200 brings the whole resource: a 204 brings none, a 206 a part, and either kept as the
// entry would stand for the whole file at every later open.
bool isSuccess(long status) {
    return status == 200;
}

// State of one download, reached from curl's callbacks through their user-data pointer.
struct Transfer {
    CURL* easy = nullptr;
    TemporaryBody* body = nullptr;
    const HttpCancelCheck* cancelled = nullptr;
    const FetchControls* controls = nullptr;
    std::chrono::steady_clock::time_point start;
    // The body's bytes of this attempt.
    std::uint64_t received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    bool overTime = false;
    // The error the calling thread's limits ended it with.
    int threadLimit = 0;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // An error page is read to its end, so that the reply is complete, but never written.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status) || bytes == 0)
        return bytes;
    const FetchControls& controls = *transfer.controls;
    // A body without an announced length is counted as it comes.
    if (controls.sizeLimit != 0 && bytes > controls.sizeLimit - transfer.received) {
        transfer.tooLarge = true;
        return 0;
    }
    if (!transfer.body->write(data, bytes)) {
        transfer.writeFailed = true;
        return 0;
    }
    transfer.received += bytes;
    if (controls.progress)
        controls.progress(transfer.received);
    noteThreadFetchBytes(bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const FetchControls& controls = *transfer.controls;
    if (controls.timeLimit.count() > 0 &&
        std::chrono::steady_clock::now() - transfer.start > controls.timeLimit) {
        transfer.overTime = true;
        return 1;
    }
    if ((transfer.threadLimit = threadFetchLimitError()) != 0)
        return 1;
    const bool cancelled = (*transfer.cancelled && (*transfer.cancelled)()) ||
                           (controls.cancelled && controls.cancelled());
    return cancelled ? 1 : 0;
}

int errorOf(CURLcode code, CURL* easy, const Transfer& transfer) {
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return wininet::FileTooLarge;
    if (transfer.overTime)
        return wininet::TimeLimit;
    if (transfer.threadLimit != 0)
        return transfer.threadLimit;
    if (code == CURLE_WRITE_ERROR && transfer.writeFailed)
        return writeError(transfer.body->error());
    return curlError(code, easy);
}

bool setOptions(CURL* easy, std::string_view url, const HttpSettings& settings,
                Transfer& transfer) {
    // A body whose announced length is past the limit is refused before any of it comes.
    const std::uint64_t sizeLimit = transfer.controls->sizeLimit;
    if (sizeLimit != 0 &&
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         curl_off_t(std::min<std::uint64_t>(sizeLimit, INT64_MAX))) != CURLE_OK)
        return false;
    return setCommonOptions(easy, std::string(url), settings, onProgress, &transfer) &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
}

// The host the credentials are asked for: that of the reply, after any redirect.
std::string replyHost(CURL* easy) {
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    char* host = nullptr;
    if (!effective || !parsed || curl_url_set(parsed.get(), CURLUPART_URL, effective, 0) ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0))
        return std::string();
    const std::unique_ptr<char, CurlText> owned(host);
    return std::string(host);
}

bool setCredentials(CURL* easy, const HttpCredentials& credentials) {
    return curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_USERNAME, credentials.user.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials.password.c_str()) == CURLE_OK;
}

} // namespace

HttpFetchResult fetchIntoUrlCache(std::string_view key, std::string_view requestUrl,
                                  const FetchControls& controls) {
    HttpFetchResult result;
    const std::string_view url = requestUrl.empty() ? key : requestUrl;
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        result.error = wininet::InvalidUrl;
        return result;
    }
    if ((result.error = requestUrlError(url)) != 0)
        return result;
    // A download begun past the thread's limits would end at its first look at them, or run to
    // its end first when the server is quick.
    if ((result.error = threadFetchLimitError()) != 0)
        return result;
    const std::optional<std::string> entry = urlCacheEntryPath(key);
    if (!entry) {
        result.error = wininet::UnableToCacheFile;
        return result;
    }
    TemporaryBody body(*entry);
    if (!body.isOpen()) {
        result.error = writeError(body.error());
        return result;
    }

    const Easy easy = makeEasy();
    if (!easy) {
        result.error = wininet::InternalError;
        return result;
    }
    const HttpSettings settings = httpSettings();
    Transfer transfer{.easy = easy.get(),
                      .body = &body,
                      .cancelled = &settings.cancelled,
                      .controls = &controls,
                      .start = std::chrono::steady_clock::now()};
    if (!setOptions(easy.get(), url, settings, transfer)) {
        result.error = wininet::InternalError;
        return result;
    }

    // The credentials of an answered prompt live here, for this download only.
    std::optional<HttpCredentials> credentials;
    for (;;) {
        const CURLcode code = curl_easy_perform(easy.get());
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
        result.error = errorOf(code, easy.get(), transfer);
        if (result.error != 0)
            return result;
        if (result.status != 401 || !settings.credentialPrompt)
            break;
        credentials = settings.credentialPrompt(replyHost(easy.get()));
        if (!credentials)
            break;
        transfer.received = 0;
        if (!setCredentials(easy.get(), *credentials) || !body.restart()) {
            result.error = wininet::InternalError;
            return result;
        }
    }
    if (!isSuccess(result.status))
        return result;
    if (!body.commit()) {
        result.error = writeError(body.error());
        return result;
    }
    result.cached = true;
    return result;
}

} // namespace Parvix::platform::http
