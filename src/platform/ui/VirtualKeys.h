#pragma once

#include "platform/ui/WindowHandler.h"

#include <cstdint>

namespace Parvix::platform::ui {

// The key codes the controller's view keys are written for (the values of the Win32 virtual
// keys), and the key symbols (X11 keysyms, as GDK's keyvals are) they come from.
namespace VirtualKey {
inline constexpr int Other = 0;
inline constexpr int Escape = 27;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int KeypadPlus = 107;
inline constexpr int KeypadMinus = 109;
} // namespace VirtualKey

namespace KeySym {
inline constexpr std::uint32_t Escape = 0xff1b;
inline constexpr std::uint32_t Left = 0xff51;
inline constexpr std::uint32_t Up = 0xff52;
inline constexpr std::uint32_t Right = 0xff53;
inline constexpr std::uint32_t Down = 0xff54;
inline constexpr std::uint32_t Menu = 0xff67;
inline constexpr std::uint32_t KeypadLeft = 0xff96;
inline constexpr std::uint32_t KeypadUp = 0xff97;
inline constexpr std::uint32_t KeypadRight = 0xff98;
inline constexpr std::uint32_t KeypadDown = 0xff99;
inline constexpr std::uint32_t KeypadAdd = 0xffab;
inline constexpr std::uint32_t KeypadSubtract = 0xffad;
inline constexpr std::uint32_t F10 = 0xffc7;
} // namespace KeySym

// The code of a key symbol, VirtualKey::Other for a key the view does not use. The keypad's
// arrows (Num Lock off) are the arrows.
int virtualKeyOf(std::uint32_t keySymbol);

// The key press that asks for a context menu: the Menu key, or Shift+F10.
bool isContextMenuKey(const KeyEvent& event);

} // namespace Parvix::platform::ui
