#include "plugin/context/JPIPContext.h"

#include "core/PXStatus.h"
#include "plugin/context/Jpeg2000Stage_internal.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"

#include <string>

namespace Parvix {

namespace {

// The authority with its user and password decoded: the client hands them to the server as the
// credentials, where an escape written for the URL ("p%40ss") would be taken as part of them.
std::string serverText(const PXUrl& url) {
    std::string text;
    if (!url.user().empty()) {
        text = percentDecodeName(url.user()).value_or(url.user());
        if (!url.password().empty())
            text += ':' + percentDecodeName(url.password()).value_or(url.password());
        text += '@';
    }
    text += url.host();
    if (url.port() != -1)
        text += ':' + std::to_string(url.port());
    return text;
}

} // namespace

JPIPContext::JPIPContext() : m_downloader(std::make_unique<JPIPDownloader>()) {}

JPIPContext::~JPIPContext() {
    m_stage.reset();
    m_manager.reset();
    m_downloader.reset();
}

int JPIPContext::open(const PXUrl& url) {
    // Read as the engine reads URLs, "jpip:/P/x" takes P for the server; a URL names one only
    // after "//", as a browser reads it.
    if (url.host().empty() || url.separator() != "://")
        return Status::JPIPNoServer;
    const std::string server = serverText(url);
    const std::string target = url.requestPathAndQuery();
    if (const int status =
            m_downloader->connect(server.c_str(), nullptr, target.c_str(), "http", nullptr))
        return status;
    return createFirstCodestreamStage<Jpeg2000ReaderManager>(
        static_cast<Jpeg2000ReaderSource&>(*m_downloader), m_manager, m_stage);
}

} // namespace Parvix
