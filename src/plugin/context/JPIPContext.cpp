#include "plugin/context/JPIPContext.h"

#include "plugin/context/Jpeg2000Stage_internal.h"
#include "support/url/PXUrl.h"

#include <string>

namespace Parvix {

JPIPContext::JPIPContext() : m_downloader(std::make_unique<JPIPDownloader>()) {}

JPIPContext::~JPIPContext() {
    m_stage.reset();
    m_manager.reset();
    m_downloader.reset();
}

int JPIPContext::open(const PXUrl& url) {
    const std::string server = url.authority();
    const std::string target = url.pathAndQuery(true);
    if (const int status =
            m_downloader->connect(server.c_str(), nullptr, target.c_str(), "http", nullptr))
        return status;
    return createFirstCodestreamStage<Jpeg2000ReaderManager>(
        static_cast<Jpeg2000ReaderSource&>(*m_downloader), m_manager, m_stage);
}

} // namespace Parvix
