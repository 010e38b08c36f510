#pragma once

#include "platform/ui/Ui.h"

#include <string>
#include <string_view>

namespace Parvix {

// What a host asks of the library's UI layer through its face, before it makes an instance (the
// NPAPI browser's getvalue, the COM container's ambient properties): a host that shows nothing
// on a display asks for the headless layer, whose dialogs are answered from the file it names
// (one answer a line, see scriptAnswers; never a password on a command line), never by a person.
// A browser asks nothing. Nothing else (no environment variable) chooses either.
struct PluginUiRequest {
    bool headless = false;
    // Empty for none.
    std::string answersFile;
};

// The UI layer of the plug-in library, one per process, made on the host's UI thread at the first
// call and kept until the library is unloaded: the headless layer when that call's request asks
// for it or there is no display, else GTK over the host's display. The answers a request names
// are queued on a headless layer, at each call that names them. Without a request, the layer as
// it was made, or as it is made without one.
platform::ui::Ui& pluginUi(const PluginUiRequest& request);
platform::ui::Ui& pluginUi();

// Queues the answers of an answers file's text on a headless layer. One answer a line:
//   dialog ID BUTTON [FIELD=TEXT]   (the text runs to the end of the line)
//   message BUTTON
// BUTTON is ok, cancel, yes, no or a number; blank lines and lines starting with '#' are skipped.
// False, with nothing queued, when a line is not one of these.
bool scriptAnswers(platform::ui::Ui& ui, std::string_view text);

} // namespace Parvix
