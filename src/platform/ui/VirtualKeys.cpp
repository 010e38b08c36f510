/*
 * Maps the X11 keysyms both back ends deliver to the Win32 virtual-key codes the view's keys are
 * written for, folding the keypad arrows into the plain arrows, and recognises the key press that
 * asks for a context menu.
 */
#include "platform/ui/VirtualKeys.h"

namespace Parvix::platform::ui {

int virtualKeyOf(std::uint32_t keySymbol) {
    switch (keySymbol) {
    case KeySym::Escape:
        return VirtualKey::Escape;
    case KeySym::Left:
    case KeySym::KeypadLeft:
        return VirtualKey::Left;
    case KeySym::Up:
    case KeySym::KeypadUp:
        return VirtualKey::Up;
    case KeySym::Right:
    case KeySym::KeypadRight:
        return VirtualKey::Right;
    case KeySym::Down:
    case KeySym::KeypadDown:
        return VirtualKey::Down;
    case KeySym::KeypadAdd:
        return VirtualKey::KeypadPlus;
    case KeySym::KeypadSubtract:
        return VirtualKey::KeypadMinus;
    default:
        return VirtualKey::Other;
    }
}

bool isContextMenuKey(const KeyEvent& event) {
    // A key release never opens a menu; among presses only Menu, or F10 with the Shift flag set,
    // counts, so F10 alone answers false.
    if (!event.down)
        return false;
    return event.key == KeySym::Menu ||
           (event.key == KeySym::F10 && (event.flags & MouseFlag::Shift) != 0);
}

} // namespace Parvix::platform::ui
