#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Parvix {

// What a format context may ask of the person in front of the plug-in while it opens a source:
// the controller answers through its dialogs (or a test through a script). Called on the UI
// thread only.
class PluginPrompts {
public:
    virtual ~PluginPrompts() = default;

    // A message box with an OK button and no owner window.
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
    // The source being opened, as the plug-in's messages name it (see displayUrl).
    virtual std::string sourceName() const = 0;
    // Asks for the password of a locked image; `again` after a password that was not correct.
    // None when the person cancelled. The caller wipes the text it got once it is handed over.
    virtual std::optional<std::string> askPassword(bool again) = 0;
};

} // namespace Parvix
