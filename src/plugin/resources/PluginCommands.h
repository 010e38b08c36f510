/*
 * Integer command identifiers shared by the context menu's entries and the tool bar's buttons, so
 * a command arrives as the same number from either.
 */
#pragma once

namespace Parvix {

// Command identifiers of the context menu and the tool bar.
namespace PluginCommand {
// Keep each value nonzero, because a PluginMenuEntry with id 0 is a separator.
inline constexpr int ZoomIn = 32770;
inline constexpr int ZoomOut = 32771;
inline constexpr int Pan = 32772;
inline constexpr int FitImage = 32773;
inline constexpr int FullScreen = 32774;
inline constexpr int ImageProperties = 32775;
inline constexpr int About = 32788;
inline constexpr int SaveAs = 32791;
inline constexpr int ContinuousZoom = 32792;
inline constexpr int Print = 32797;
inline constexpr int ClearSegments = 32798;
inline constexpr int CoordinateInformation = 32799;
inline constexpr int CoordinateOptions = 32800;
inline constexpr int ServerOptions = 32803;
inline constexpr int Refresh = 32809;
inline constexpr int Measure = 32815;
inline constexpr int Help = 57670;
} // namespace PluginCommand

} // namespace Parvix
