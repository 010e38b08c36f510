/*
 * Serves a jpip: or wvxlet: URL from memory. Start builds the whole page and reports it to the
 * sink as complete, then the host drains it through repeated Read calls, which advance m_position
 * until the page is used up. A successful Start replaces any earlier page and rewinds to its
 * beginning.
 */
#include "plugin/activex/CInternetProtocol.h"

#include "platform/com/Text.h"
#include "plugin/activex/ProtocolPage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace Parvix {

namespace com = platform::com;

com::HRESULT CInternetProtocol::Start(const char16_t* url, com::IInternetProtocolSink* sink,
                                      std::uint32_t) {
    if (!url || !sink) {
        return com::E_POINTER;
    }
    try {
        m_page = makeProtocolPage(com::toUtf8(url));
    } catch (const std::bad_alloc&) {
        m_page.clear();
        return com::E_OUTOFMEMORY;
    }
    m_position = 0;
    // The sink counts bytes in 32 bits.
    if (m_page.size() > std::numeric_limits<std::uint32_t>::max()) {
        m_page.clear();
        return com::E_OUTOFMEMORY;
    }
    const auto size = static_cast<std::uint32_t>(m_page.size());
    // The sink's answers change nothing: the page is already complete.
    (void)sink->ReportProgress(com::BINDSTATUS_FINDINGRESOURCE, url);
    (void)sink->ReportProgress(com::BINDSTATUS_CONNECTING, url);
    (void)sink->ReportProgress(com::BINDSTATUS_SENDINGREQUEST, url);
    (void)sink->ReportProgress(com::BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, u"text/html");
    (void)sink->ReportData(com::BSCF_FIRSTDATANOTIFICATION, 0, size);
    (void)sink->ReportData(com::BSCF_LASTDATANOTIFICATION | com::BSCF_DATAFULLYAVAILABLE, size,
                           size);
    // A host ends the navigation on this; without it a host would wait for more data.
    (void)sink->ReportResult(com::S_OK, 0, nullptr);
    return com::S_OK;
}

com::HRESULT CInternetProtocol::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    // A null buffer is allowed only for a read of zero bytes.
    if (!read || (!buffer && count > 0)) {
        return com::E_POINTER;
    }
    // Copies at most what remains: with a 100-byte page, m_position 96 and count 64, copied is 4
    // and m_position becomes 100, so the next Read copies 0.
    const std::size_t copied = std::min<std::size_t>(count, m_page.size() - m_position);
    if (copied > 0) {
        std::memcpy(buffer, m_page.data() + m_position, copied);
    }
    m_position += copied;
    *read = static_cast<std::uint32_t>(copied);
    // S_FALSE tells the host the data is finished; a count of 0 also answers S_FALSE, since
    // nothing is copied.
    return copied > 0 ? com::S_OK : com::S_FALSE;
}

} // namespace Parvix
