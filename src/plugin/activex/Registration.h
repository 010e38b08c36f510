#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Parvix {

// What registration needs to know of the installation. Every path is absolute.
struct RegistrationOptions {
    // The plug-in library: the class keys' in-process server and the file types' icons.
    std::string libraryPath;
    // tellura-host, which the open command of the file types and the desktop entry start.
    std::string hostPath;
    // Holds applications/ and mime/. Empty: $XDG_DATA_HOME (else ~/.local/share), or
    // /usr/local/share for `system`.
    std::string dataFolder;
    // Holds mimeapps.list. Empty: $XDG_CONFIG_HOME (else ~/.config), or
    // /usr/local/share/applications for `system`.
    std::string configFolder;
    // Writes the desktop entry, MIME package and default applications for every user of the
    // machine instead of the calling user alone. The registry keys stay the calling user's.
    bool system = false;
    // Told what was left undone and why (a missing tool); nothing is told when empty.
    std::function<void(std::string_view)> note;
};

// Registers the control's and the pluggable protocol's classes, the image file and MIME types
// with their open command and icons, and the control's safe-for-scripting and
// safe-for-initializing categories (HKEY_CLASSES_ROOT), then the desktop entry, the MIME package
// and the default applications of the Wavix types and the jpip: and wvxlet: schemes. Answers 0, or
// the first failure as 0x80070000 + its Win32 error number (0x80070057 for options that are not
// absolute paths or that a command cannot hold, 0x80004005 when update-mime-database fails).
// Registering again gives the same keys and files.
[[nodiscard]] int registerServer(const RegistrationOptions& options);

// Removes what registerServer wrote, but no extension, MIME type or protocol handler key that
// another program has taken over since, no category another class still implements, and no other
// key, file or line. Goes on past a failure and answers the first one, or 0.
[[nodiscard]] int unregisterServer(const RegistrationOptions& options);

} // namespace Parvix
