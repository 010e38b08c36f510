#pragma once

#include "platform/ui/Ui.h"

#include <string>

namespace Parvix {

// The About box: the product, its version and the controller's last status, run modally over the
// owner window.
class AboutDlg {
public:
    static constexpr int kDialogId = 1;
    static constexpr int kStatusField = 231;

    AboutDlg(platform::ui::Ui& ui, platform::ui::WindowId owner, int lastStatus);

    // "Version 6.5.1 build 3816".
    const std::string& versionText() const { return m_version; }
    // "0x" and the last status in lower-case hexadecimal; empty when the status is 0.
    const std::string& statusText() const { return m_status; }

    void run();

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_owner;
    std::string m_version;
    std::string m_status;
};

} // namespace Parvix
