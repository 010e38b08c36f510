/*
 * Keeps an object tag's parameters as a list of name and value pairs in the order first written,
 * searched linearly with ASCII case folding; Read hands back or converts a held value, Write adds
 * a pair or replaces a value.
 */
#include "platform/com/PropertyBag.h"

#include "platform/locale/AsciiCase.h"

#include <algorithm>

namespace Parvix::platform::com {

HRESULT MemoryPropertyBag::Read(std::u16string_view name, VARIANT& value) {
    const auto entry = std::ranges::find_if(
        m_entries, [name](const auto& e) { return equalsAsciiCase(e.first, name); });
    if (entry == m_entries.end()) {
        return E_INVALIDARG;
    }
    // An empty kind asks for the value as held, so no conversion is attempted and none can fail.
    if (value.vt() == VT_EMPTY) {
        value = entry->second;
        return S_OK;
    }
    // The kind wanted is read before the call; on failure the conversion leaves `value` as it came
    // in.
    return VariantChangeType(value, entry->second, value.vt());
}

HRESULT MemoryPropertyBag::Write(std::u16string_view name, const VARIANT& value) {
    const auto entry = std::ranges::find_if(
        m_entries, [name](const auto& e) { return equalsAsciiCase(e.first, name); });
    if (entry == m_entries.end()) {
        m_entries.emplace_back(std::u16string(name), value);
    } else {
        entry->second = value;
    }
    return S_OK;
}

} // namespace Parvix::platform::com
