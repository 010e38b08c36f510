#include "plugin/ui/CPasswordDialog.h"

#include "platform/ui/Dialog.h"
#include "plugin/resources/PluginStrings.h"

namespace Parvix {

namespace ui = platform::ui;

std::optional<std::string> CPasswordDialog::run(bool again) {
    ui::DialogDescription spec;
    spec.id = kDialogId;
    spec.title = std::string(pluginString(PluginString::PasswordTitle));
    if (again)
        spec.texts.emplace_back(pluginString(PluginString::PasswordNotCorrect));
    spec.texts.emplace_back(pluginString(PluginString::PasswordPrompt));
    ui::DialogField field;
    field.id = kPasswordField;
    field.kind = ui::DialogField::Kind::Edit;
    field.label = std::string(pluginString(PluginString::PasswordLabel));
    field.masked = true;
    field.maxLength = kMaxCharacters;
    spec.fields.push_back(std::move(field));
    spec.buttons = {{1, "OK"}, {2, "Cancel"}};
    ui::DialogResult result = m_ui.runModal(spec, m_owner);
    if (result.button != 1 || result.fields.empty() || result.fields.front().text.empty())
        return std::nullopt;
    // Moved out, so the result's own wipe leaves no second copy behind.
    return std::optional<std::string>(std::move(result.fields.front().text));
}

} // namespace Parvix
