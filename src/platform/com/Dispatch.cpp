/*
 * Resolves scripting names and calls against a fixed list of members, using a linear search for
 * each lookup.
 */
#include "platform/com/Dispatch.h"

#include "platform/locale/AsciiCase.h"

#include <algorithm>

namespace Parvix::platform::com {

HRESULT DispatchTable::idOfName(std::u16string_view name, DISPID& id) const {
    // The first member whose name matches wins, so a later duplicate name is never reached. id is
    // written on failure too.
    const auto member = std::ranges::find_if(
        m_members, [name](const DispatchMember& m) { return equalsAsciiCase(m.name, name); });
    id = member == m_members.end() ? DISPID_UNKNOWN : member->id;
    return member == m_members.end() ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DispatchTable::invoke(DISPID id, std::span<const VARIANT> args, VARIANT* result) const {
    const auto member =
        std::ranges::find_if(m_members, [id](const DispatchMember& m) { return m.id == id; });
    if (member == m_members.end()) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (args.size() != member->params.size()) {
        return DISP_E_BADPARAMCOUNT;
    }
    // Each argument is converted into its own VARIANT of the member's declared type. The first
    // conversion that fails ends the call with its HRESULT, and call is then never reached.
    std::vector<VARIANT> converted(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const HRESULT hr = VariantChangeType(converted[i], args[i], member->params[i]);
            FAILED(hr)) {
            return hr;
        }
    }
    return member->call(converted, result);
}

} // namespace Parvix::platform::com
