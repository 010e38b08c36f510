#pragma once

#include "platform/com/HResult.h"

#include <cstdint>
#include <string>
#include <variant>

namespace Parvix::platform::com {

// The kinds of value the plug-in's callers pass: object-tag parameters (texts), the control's
// extent (unsigned), and the scripting methods' integers and doubles. Windows' numbers.
using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI4 = 19;

class VARIANT {
public:
    VARIANT() = default;
    static VARIANT i4(std::int32_t value) { return VARIANT(value); }
    static VARIANT ui4(std::uint32_t value) { return VARIANT(value); }
    static VARIANT r8(double value) { return VARIANT(value); }
    static VARIANT boolean(bool value) { return VARIANT(value); }
    static VARIANT bstr(std::u16string value) { return VARIANT(std::move(value)); }

    VARTYPE vt() const;
    // Each is the held value when the variant is of that kind, else the kind's zero.
    std::int32_t lVal() const { return get<std::int32_t>(); }
    std::uint32_t ulVal() const { return get<std::uint32_t>(); }
    double dblVal() const { return get<double>(); }
    bool boolVal() const { return get<bool>(); }
    std::u16string bstrVal() const { return get<std::u16string>(); }

    friend bool operator==(const VARIANT&, const VARIANT&) = default;

private:
    using Value =
        std::variant<std::monostate, std::int32_t, std::uint32_t, double, bool, std::u16string>;
    template <class T>
    explicit VARIANT(T value) : m_value(std::move(value)) {}
    template <class T>
    T get() const {
        const T* held = std::get_if<T>(&m_value);
        return held ? *held : T{};
    }

    Value m_value;
};

// Converts as Windows' variant change does for these kinds, but without the user's locale:
// texts use '.' and no digit grouping. A text is read as a number with optional surrounding
// blanks, and "True"/"False" (any case) as booleans; a number becomes an integer rounded half to
// even; true is -1. Texts that are not numbers give DISP_E_TYPEMISMATCH, values outside the
// target's range DISP_E_OVERFLOW, an unknown target E_INVALIDARG. `out` changes only on success.
[[nodiscard]] HRESULT VariantChangeType(VARIANT& out, const VARIANT& in, VARTYPE to);

} // namespace Parvix::platform::com
