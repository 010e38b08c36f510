#pragma once

#include "platform/com/Moniker.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/ViewObject.h"

#include <cstdint>

namespace Parvix::platform::com {

// What a container asks of an embedded control: its site, its parameters and its window.

struct IOleObject : IUnknown {
    static constexpr GUID iid{
        0x3A0B6F3E, 0x5D51, 0x4C8B, {0x9F, 0x1A, 0x27, 0x4E, 0x61, 0xC8, 0x0B, 0x52}};

    // The container's site; the control keeps a reference until it is given another (or null).
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;

protected:
    ~IOleObject() = default;
};

struct IPersistPropertyBag : IUnknown {
    static constexpr GUID iid{
        0x7C2D98B4, 0x1E0F, 0x47A9, {0xA6, 0x35, 0x8B, 0x1C, 0x42, 0xD9, 0x6E, 0x03}};

    // The object tag's parameters.
    virtual HRESULT Load(IPropertyBag* bag) = 0;

protected:
    ~IPersistPropertyBag() = default;
};

// In-place activation, as far as a windowed control needs it: the container's window for it (an
// X11 window id; 0 where the container has none, as a host without a display) and its place.
struct IOleInPlaceControl : IUnknown {
    static constexpr GUID iid{
        0xD4E1B7A2, 0x6C93, 0x4F05, {0xB8, 0x2E, 0x19, 0x7A, 0x3D, 0x54, 0xE6, 0xC1}};

    virtual HRESULT CreateControlWindow(std::uint64_t parent, const DrawBounds& rect) = 0;
    // The control's place in its parent changed.
    virtual HRESULT SetObjectRects(const DrawBounds& rect) = 0;

protected:
    ~IOleInPlaceControl() = default;
};

} // namespace Parvix::platform::com
