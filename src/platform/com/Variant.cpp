/*
 * Implements the variant's kind lookup and VariantChangeType: the input is reduced to text, or to
 * a double (numbers as they are, booleans as -1 or 0, texts parsed), and that double is then
 * rounded and range-checked into the target kind.
 */
#include "platform/com/Variant.h"

#include "platform/com/Text.h"
#include "platform/locale/AsciiCase.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace Parvix::platform::com {
namespace {

// Only spaces and tabs count as blanks; an all-blank text becomes empty, which parseNumber
// rejects.
std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

HRESULT parseNumber(std::u16string_view text16, double& value) {
    const std::string utf8 = toUtf8(text16);
    std::string_view text = trimBlanks(utf8);
    if (equalsAsciiCase(text16, u"true") || equalsAsciiCase(text16, u"false")) {
        value = equalsAsciiCase(text16, u"true") ? -1.0 : 0.0;
        return S_OK;
    }
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts '-' but not '+'; " -1.5e2 " trims,
    // drops the sign, parses 150 and ends as -150.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
        return DISP_E_TYPEMISMATCH;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A magnitude beyond a double's range, such as "1e400", is reported as out of range.
    if (error == std::errc::result_out_of_range) {
        return DISP_E_OVERFLOW;
    }
    // Trailing characters, as in "12px", make the text not a number rather than 12.
    if (error != std::errc() || end != text.data() + text.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    if (negative) {
        value = -value;
    }
    return S_OK;
}

HRESULT numberOf(const VARIANT& in, double& value) {
    switch (in.vt()) {
    case VT_I4:
        value = in.lVal();
        return S_OK;
    case VT_UI4:
        value = in.ulVal();
        return S_OK;
    case VT_R8:
        value = in.dblVal();
        return S_OK;
    case VT_BOOL:
        value = in.boolVal() ? -1.0 : 0.0;
        return S_OK;
    case VT_BSTR:
        return parseNumber(in.bstrVal(), value);
    // VT_EMPTY falls here and counts as 0.
    default:
        value = 0.0;
        return S_OK;
    }
}

template <class Integer>
HRESULT toInteger(double value, Integer& out) {
    // The default rounding mode rounds half to even, as the variant change does.
    const double rounded = std::nearbyint(value);
    // 2.5 rounds to 2 and 3.5 to 4. The test is negated so that a NaN, which fails both
    // comparisons, also gives DISP_E_OVERFLOW; for VT_UI4, -0.4 rounds to -0 and passes as 0.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Integer>::max()))) {
        return DISP_E_OVERFLOW;
    }
    out = static_cast<Integer>(rounded);
    return S_OK;
}

template <class Number>
std::u16string decimalText(Number value) {
    char buffer[32];
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<Number>) {
        // 15 significant digits, which every double keeps through a round trip of its text.
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    // Exponents are upper-cased, so 1e20 reads "1E+20".
    std::u16string text(buffer, result.ptr);
    for (char16_t& c : text) {
        if (c == u'e') {
            c = u'E';
        }
    }
    return text;
}

std::u16string textOf(const VARIANT& in) {
    switch (in.vt()) {
    case VT_I4:
        return decimalText(in.lVal());
    case VT_UI4:
        return decimalText(in.ulVal());
    case VT_R8:
        return decimalText(in.dblVal());
    case VT_BOOL:
        return in.boolVal() ? u"-1" : u"0";
    case VT_BSTR:
        return in.bstrVal();
    // VT_EMPTY becomes the empty text.
    default:
        return {};
    }
}

} // namespace

VARTYPE VARIANT::vt() const {
    // The table must list the kinds in the order of Value's alternatives, since the held
    // alternative's index picks the entry.
    static constexpr VARTYPE kKinds[] = {VT_EMPTY, VT_I4, VT_UI4, VT_R8, VT_BOOL, VT_BSTR};
    return kKinds[m_value.index()];
}

HRESULT VariantChangeType(VARIANT& out, const VARIANT& in, VARTYPE to) {
    if (to == VT_EMPTY) {
        out = VARIANT();
        return S_OK;
    }
    // Every kind has a text, so conversion to VT_BSTR cannot fail.
    if (to == VT_BSTR) {
        out = VARIANT::bstr(textOf(in));
        return S_OK;
    }
    if (to != VT_I4 && to != VT_UI4 && to != VT_R8 && to != VT_BOOL) {
        return E_INVALIDARG;
    }
    double value = 0.0;
    if (const HRESULT hr = numberOf(in, value); FAILED(hr)) {
        return hr;
    }
    switch (to) {
    case VT_I4: {
        std::int32_t i = 0;
        const HRESULT hr = toInteger(value, i);
        if (SUCCEEDED(hr)) {
            out = VARIANT::i4(i);
        }
        return hr;
    }
    case VT_UI4: {
        std::uint32_t u = 0;
        const HRESULT hr = toInteger(value, u);
        if (SUCCEEDED(hr)) {
            out = VARIANT::ui4(u);
        }
        return hr;
    }
    case VT_R8:
        out = VARIANT::r8(value);
        return S_OK;
    default:
        // Any nonzero value is true: the text "2" or the double 0.5 gives true, "0" false.
        out = VARIANT::boolean(value != 0.0);
        return S_OK;
    }
}

} // namespace Parvix::platform::com
