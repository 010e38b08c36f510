#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Parvix::platform::com {

// A container's client site whose moniker is the URL of the page that holds the control: what
// the control resolves a relative source against. Its IDispatch answers the container's ambient
// properties, which a control asks by id.
class UrlClientSite final : public ComObject<IOleClientSite, IDispatch> {
public:
    using Ambient = std::vector<std::pair<DISPID, VARIANT>>;

    explicit UrlClientSite(std::string page, Ambient ambient = {})
        : m_page(std::move(page)), m_ambient(std::move(ambient)) {}
    HRESULT GetMoniker(std::uint32_t, std::uint32_t, IMoniker** out) override {
        return CreateURLMoniker(nullptr, toUtf16(m_page), out);
    }
    // Ambient properties are asked by id alone.
    HRESULT GetIDsOfNames(std::u16string_view, DISPID& id) override {
        id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // The ambient property's value; DISP_E_MEMBERNOTFOUND for one the container does not set.
    HRESULT Invoke(DISPID id, std::span<const VARIANT> args, VARIANT* result) override {
        const auto found =
            std::find_if(m_ambient.begin(), m_ambient.end(),
                         [id](const auto& property) { return property.first == id; });
        if (found == m_ambient.end())
            return DISP_E_MEMBERNOTFOUND;
        if (!args.empty())
            return DISP_E_BADPARAMCOUNT;
        if (result)
            *result = found->second;
        return S_OK;
    }

private:
    std::string m_page;
    Ambient m_ambient;
};

} // namespace Parvix::platform::com
