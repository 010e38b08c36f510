#pragma once

#include "platform/com/Unknown.h"

namespace Parvix::platform::ui {
class DrawContext;
}

namespace Parvix::platform::com {

// Right and bottom exclusive, as a Win32 RECTL's are.
struct DrawBounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const DrawBounds&, const DrawBounds&) = default;
};

// Drawing an object's picture into a target of the host's choosing (printing, snapshots).
struct IViewObject : IUnknown {
    static constexpr GUID iid{
        0x103099A8, 0xB308, 0x4A36, {0x99, 0x70, 0x4C, 0x08, 0x53, 0xAA, 0x1A, 0x8D}};

    virtual HRESULT Draw(ui::DrawContext* target, const DrawBounds& bounds) = 0;

protected:
    ~IViewObject() = default;
};

} // namespace Parvix::platform::com
