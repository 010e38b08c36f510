#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::ui {

// The button that answers Escape and the close button: ButtonCancel's id, else the last one.
int cancelButtonOf(const std::vector<DialogButton>& buttons);

// A message box as a dialog: the text is its one line, shortened (shortenedMessageText).
DialogDescription messageDescription(std::string_view title, std::string_view text,
                                     MessageButtons buttons);

// GTK's largest entry limit; a larger one is taken as this.
inline constexpr std::size_t EntryLengthCap = 65536;

// How many bytes of UTF-8 text make its first `maxLength` characters (0 for no limit), as an
// entry of that limit keeps them.
std::size_t bytesOfCharacters(std::string_view text, std::size_t maxLength);

// Brings a field to what its control would show: an edit's text within its limit, a combo's
// choice within its items and its text the chosen item's.
void settle(DialogField& field);

// Only file, http and https URLs are opened: other schemes may run code or reach what the user
// never meant to open.
bool openableUrl(std::string_view url);

// What keeps the dialog open after this answer: the description's check, asked on OK only.
std::optional<std::string> complaintAbout(const DialogDescription& dialog,
                                          const DialogResult& answer);

} // namespace Parvix::platform::ui
