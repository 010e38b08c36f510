#pragma once

#include "platform/ui/Ui.h"

#include <optional>
#include <string>

namespace Parvix {

// The prompt for the password of a locked image: a masked entry of at most 999 characters, kept
// as UTF-8. Run modally over the owner window.
class CPasswordDialog {
public:
    static constexpr int kDialogId = 1541;
    static constexpr int kPasswordField = 1542;
    static constexpr std::size_t kMaxCharacters = 999;

    CPasswordDialog(platform::ui::Ui& ui, platform::ui::WindowId owner)
        : m_ui(ui), m_owner(owner) {}

    // The text entered when the person answered OK with one; none for Cancel or an empty entry.
    // `again` adds that the last password was not correct. The caller wipes what it gets.
    std::optional<std::string> run(bool again);

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_owner;
};

} // namespace Parvix
