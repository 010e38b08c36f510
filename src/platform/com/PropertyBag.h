#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Parvix::platform::com {

// The parameters of an object tag, by name.
struct IPropertyBag : IUnknown {
    static constexpr GUID iid{
        0x42D72148, 0x8D77, 0x4123, {0x8C, 0x65, 0xD8, 0xAB, 0x9A, 0xE9, 0x59, 0x58}};

    // `value` comes in with the kind wanted, VT_EMPTY for whatever kind the bag holds; a held
    // value of another kind is converted (VariantChangeType). E_INVALIDARG for a name the bag
    // does not have. `value` is left alone on failure.
    virtual HRESULT Read(std::u16string_view name, VARIANT& value) = 0;
    virtual HRESULT Write(std::u16string_view name, const VARIANT& value) = 0;

protected:
    ~IPropertyBag() = default;
};

// A bag in memory, as a host fills one from an object tag. Names match in ASCII case; writing a
// name again replaces its value, and the name keeps the case it was first written in.
class MemoryPropertyBag final : public ComObject<IPropertyBag> {
public:
    HRESULT Read(std::u16string_view name, VARIANT& value) override;
    HRESULT Write(std::u16string_view name, const VARIANT& value) override;

private:
    std::vector<std::pair<std::u16string, VARIANT>> m_entries;
};

} // namespace Parvix::platform::com
