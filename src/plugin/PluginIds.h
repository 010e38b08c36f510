#pragma once

#include <cstdint>
#include <string_view>

namespace Parvix {

// The plug-in's fixed identifiers, made once for this project: registration, the class key the
// install folder is found through, and the page that embeds the control all name them.
inline constexpr std::string_view kControlClassId = "2B033ED4-0D43-4CD2-8958-8897DF39B90B";
inline constexpr std::string_view kProtocolClassId = "B07E6779-BCF4-4B5A-80C9-E92D0713EA3A";
inline constexpr std::string_view kTypeLibraryId = "7ED96146-6C0F-4D32-A6E1-65740BF446D7";

// Ambient properties the control asks of its container's site (through the site's IDispatch, as
// a control asks any ambient property) once the site is set, before it makes its windows; no
// browser answers them. A host that shows nothing on a display answers kAmbientHeadless with
// true, asking for the plug-in's headless UI layer, and kAmbientDialogAnswers with the path of
// the file that answers the plug-in's dialogs on that layer, one answer a line.
inline constexpr std::int32_t kAmbientHeadless = 0x54650101;
inline constexpr std::int32_t kAmbientDialogAnswers = 0x54650102;

} // namespace Parvix
