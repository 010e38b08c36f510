#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace Parvix::platform::com {

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Scripting by name and id. Arguments are in call order, first argument first (Windows stores
// them last first; nothing here has to read its layout).
struct IDispatch : IUnknown {
    static constexpr GUID iid{
        0x6850DC13, 0x7B25, 0x45D1, {0x92, 0xE9, 0x43, 0x58, 0xE2, 0x41, 0x56, 0x4C}};

    // DISP_E_UNKNOWNNAME, with id DISPID_UNKNOWN, for a name the object does not have.
    virtual HRESULT GetIDsOfNames(std::u16string_view name, DISPID& id) = 0;
    // DISP_E_MEMBERNOTFOUND for an unknown id, DISP_E_BADPARAMCOUNT for a wrong number of
    // arguments, a conversion's failure for an argument of the wrong kind. `result` may be null.
    virtual HRESULT Invoke(DISPID id, std::span<const VARIANT> args, VARIANT* result) = 0;

protected:
    ~IDispatch() = default;
};

// One scripting method: its arguments reach `call` already converted to `params`.
struct DispatchMember {
    std::u16string_view name;
    DISPID id = DISPID_UNKNOWN;
    std::vector<VARTYPE> params;
    std::function<HRESULT(std::span<const VARIANT> args, VARIANT* result)> call;
};

// The name lookup and argument checks of an IDispatch; the object forwards its two calls here.
class DispatchTable {
public:
    explicit DispatchTable(std::vector<DispatchMember> members) : m_members(std::move(members)) {}

    // Names match in ASCII case, as scripts call them in any case.
    [[nodiscard]] HRESULT idOfName(std::u16string_view name, DISPID& id) const;
    [[nodiscard]] HRESULT invoke(DISPID id, std::span<const VARIANT> args, VARIANT* result) const;

private:
    std::vector<DispatchMember> m_members;
};

} // namespace Parvix::platform::com
