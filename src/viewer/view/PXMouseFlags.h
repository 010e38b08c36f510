#pragma once

#include <cstdint>

namespace Parvix {

// The flags that come with every mouse event: the buttons held and the modifier keys.
inline constexpr std::uint32_t PXMouseLeftButton = 1;
inline constexpr std::uint32_t PXMouseRightButton = 2;
inline constexpr std::uint32_t PXMouseMiddleButton = 4;
inline constexpr std::uint32_t PXMouseShift = 0x40000000;
inline constexpr std::uint32_t PXMouseControl = 0x80000000;

// The mouse modes of a viewer; the measuring mode is served by the plug-in's overlays alone.
inline constexpr int PXMouseModeNone = 0;
inline constexpr int PXMouseModePan = 1;
inline constexpr int PXMouseModeZoomBox = 2;
inline constexpr int PXMouseModeZoomOut = 3;
inline constexpr int PXMouseModeContinuousZoom = 4;
inline constexpr int PXMouseModeMeasure = 8;

} // namespace Parvix
