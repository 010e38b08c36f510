/*
 * Holds the context menu as one constant table built at compile time and hands it out as a
 * read-only span. Every call sees the same entries in the same order, with separators between the
 * groups.
 */
#include "plugin/resources/PluginMenus.h"

#include "plugin/resources/PluginCommands.h"

#include <array>

namespace Parvix {

namespace {

// Entries left at their defaults, id 0 and empty text, are the separators. The character after "&"
// in a text is the key that selects the entry.
constexpr std::array kContextMenu{
    PluginMenuEntry{PluginCommand::Pan, "&Pan"},
    PluginMenuEntry{PluginCommand::ZoomIn, "Zoom &In"},
    PluginMenuEntry{PluginCommand::ZoomOut, "Zoom &Out"},
    PluginMenuEntry{PluginCommand::Measure, "&Measure"},
    PluginMenuEntry{PluginCommand::ContinuousZoom, "&Continuous Zoom"},
    PluginMenuEntry{},
    PluginMenuEntry{PluginCommand::FitImage, "&Fit Image To Frame"},
    PluginMenuEntry{PluginCommand::FullScreen, "&View Full Screen"},
    PluginMenuEntry{PluginCommand::Refresh, "&Refresh"},
    PluginMenuEntry{},
    PluginMenuEntry{PluginCommand::ClearSegments, "&Clear Measured Segments"},
    PluginMenuEntry{PluginCommand::CoordinateInformation, "Show Coordinate &Information"},
    PluginMenuEntry{PluginCommand::CoordinateOptions, "C&oordinate Options..."},
    PluginMenuEntry{},
    PluginMenuEntry{PluginCommand::Print, "&Print..."},
    PluginMenuEntry{PluginCommand::SaveAs, "Save &As..."},
    PluginMenuEntry{},
    PluginMenuEntry{PluginCommand::ImageProperties, "Image Proper&ties..."},
    // "S": the one letter of the name no other entry takes.
    PluginMenuEntry{PluginCommand::ServerOptions, "Corvane &Server Options..."},
    PluginMenuEntry{PluginCommand::About, "&About Tellura..."},
    PluginMenuEntry{PluginCommand::Help, "&Help"},
};

} // namespace

// The span views a namespace-scope constant array, so it stays valid for the whole run and needs
// no copying.
std::span<const PluginMenuEntry> contextMenuEntries() {
    return kContextMenu;
}

} // namespace Parvix
