#pragma once

#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"

#include <string>
#include <utility>

namespace Parvix::platform::com {

// A container's client site whose moniker is the URL of the page that holds the control: what
// the control resolves a relative source against.
class UrlClientSite final : public ComObject<IOleClientSite> {
public:
    explicit UrlClientSite(std::string page) : m_page(std::move(page)) {}
    HRESULT GetMoniker(std::uint32_t, std::uint32_t, IMoniker** out) override {
        return CreateURLMoniker(nullptr, toUtf16(m_page), out);
    }

private:
    std::string m_page;
};

} // namespace Parvix::platform::com
