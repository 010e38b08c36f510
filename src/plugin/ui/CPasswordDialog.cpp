/*
 * Builds a one-field modal prompt with a masked entry, runs it over the owner window, and turns
 * the answer into an optional string that is empty for Cancel, a missing field or a blank entry.
 */
#include "plugin/ui/CPasswordDialog.h"

#include "platform/ui/Dialog.h"
#include "plugin/resources/PluginStrings.h"

namespace Parvix {

namespace ui = platform::ui;

std::optional<std::string> CPasswordDialog::run(bool again) {
    ui::DialogDescription dialog;
    dialog.id = kDialogId;
    dialog.title = std::string(pluginString(PluginString::PasswordTitle));
    // When `again` is set, the not-correct notice is added first, so it shows above the prompt
    // text.
    if (again)
        dialog.texts.emplace_back(pluginString(PluginString::PasswordNotCorrect));
    dialog.texts.emplace_back(pluginString(PluginString::PasswordPrompt));
    ui::DialogField field;
    field.id = kPasswordField;
    field.kind = ui::DialogField::Kind::Edit;
    field.label = std::string(pluginString(PluginString::PasswordLabel));
    field.masked = true;
    field.maxLength = kMaxCharacters;
    dialog.fields.push_back(std::move(field));
    dialog.buttons = {{ui::ButtonOk, "OK"}, {ui::ButtonCancel, "Cancel"}};
    ui::DialogResult result = m_ui.runModal(dialog, m_owner);
    // Cancel and an OK with nothing typed both give nullopt, so the caller cannot tell them apart.
    if (result.button != ui::ButtonOk || result.fields.empty() ||
        result.fields.front().text.empty())
        return std::nullopt;
    // Moved out, so the result's own wipe leaves no second copy behind.
    return std::optional<std::string>(std::move(result.fields.front().text));
}

} // namespace Parvix
