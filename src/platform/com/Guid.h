#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Parvix::platform::com {

// Laid out as Windows lays a GUID out, so the same 16 bytes name the same class everywhere.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    constexpr bool isNull() const { return *this == GUID{}; }
    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

enum class GuidForm {
    Braced, // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as registry keys name classes
    Bare,   // the same 36 characters without braces, as an object tag's classid holds them
};

// Either form, hexadecimal digits in any case; nothing else around or inside it.
std::optional<GUID> parseGuid(std::string_view text);
// Upper-case hexadecimal digits.
std::string formatGuid(const GUID& guid, GuidForm form = GuidForm::Braced);

} // namespace Parvix::platform::com
