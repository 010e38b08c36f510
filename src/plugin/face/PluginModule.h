#pragma once

#include "platform/ui/Ui.h"

#include <string_view>

namespace Parvix {

// The UI layer of the plug-in library, one per process, made on first use on the host's UI
// thread and kept until the library is unloaded. GTK over the host's display, unless there is
// none or the host asks for none (TELLURA_HEADLESS=1): then the headless layer, whose dialogs are
// answered from the file TELLURA_DIALOG_ANSWERS names (never a password on a command line).
platform::ui::Ui& pluginUi();

// Queues the answers of an answers file's text on a headless layer. One answer a line:
//   dialog ID BUTTON [FIELD=TEXT]   (the text runs to the end of the line)
//   message BUTTON
// BUTTON is ok, cancel, yes, no or a number; blank lines and lines starting with '#' are skipped.
// False, with nothing queued, when a line is not one of these.
bool scriptAnswers(platform::ui::Ui& ui, std::string_view text);

} // namespace Parvix
