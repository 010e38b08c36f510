#pragma once

#include "platform/com/InternetProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Parvix {

// The handler of jpip: and wvxlet: URLs. It fetches nothing: it answers each URL with a page
// that embeds the control with the URL as its source (makeProtocolPage), and the control routes
// the URL itself.
class CInternetProtocol final : public platform::com::ComObject<platform::com::IInternetProtocol> {
public:
    using HRESULT = platform::com::HRESULT;

    // Makes the page and reports it to the sink as all there at once, ending with
    // ReportResult(S_OK). E_POINTER without a URL or a sink, E_OUTOFMEMORY when the page cannot
    // be had.
    HRESULT Start(const char16_t* url, platform::com::IInternetProtocolSink* sink,
                  std::uint32_t flags) override;
    // S_OK while bytes are copied, S_FALSE (and 0 read) once the page is used up.
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
    HRESULT LockRequest(std::uint32_t) override { return platform::com::S_OK; }
    HRESULT UnlockRequest() override { return platform::com::S_OK; }

    // The page is complete at Start, so there is nothing to continue, stop or seek in.
    HRESULT Continue(const platform::com::ProtocolData&) override {
        return platform::com::E_NOTIMPL;
    }
    HRESULT Abort(HRESULT, std::uint32_t) override { return platform::com::E_NOTIMPL; }
    HRESULT Terminate(std::uint32_t) override { return platform::com::E_NOTIMPL; }
    HRESULT Suspend() override { return platform::com::E_NOTIMPL; }
    HRESULT Resume() override { return platform::com::E_NOTIMPL; }
    HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override {
        return platform::com::E_NOTIMPL;
    }

private:
    std::vector<std::uint8_t> m_page;
    std::size_t m_position = 0;
};

} // namespace Parvix
