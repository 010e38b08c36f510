/*
 * Builds the About box's version line once at construction and its status text only for a non-zero
 * status. run() then describes the dialog (logo, fixed texts, a read-only status field and a
 * single OK button) and hands it to the Ui's modal runner, ignoring which button closed it.
 */
#include "plugin/ui/AboutDlg.h"

#include "platform/ui/Dialog.h"
#include "plugin/resources/PluginLogo.h"
#include "support/util/PXCFormat.h"

namespace Parvix {

namespace ui = platform::ui;

namespace {

constexpr int kAboutMajor = 6;
constexpr int kAboutMinor = 5;
constexpr int kAboutRevision = 1;
constexpr int kAboutBuild = 3816;

} // namespace

// A status of 0 leaves m_status empty, so the field shows blank; a status of -1 becomes
// "0xffffffff".
AboutDlg::AboutDlg(ui::Ui& ui, ui::WindowId owner, int lastStatus)
    : m_ui(ui), m_owner(owner), m_version(cFormat("Version %d.%d.%d build %d", kAboutMajor,
                                                  kAboutMinor, kAboutRevision, kAboutBuild)) {
    // Shown as the 32-bit pattern, so a negative status reads as it would in a debugger.
    if (lastStatus != 0)
        m_status = cFormat("0x%x", static_cast<unsigned>(lastStatus));
}

void AboutDlg::run() {
    ui::DialogDescription dialog;
    dialog.id = kDialogId;
    dialog.title = "About Tellura";
    dialog.picture = &pluginLogo();
    dialog.texts = {"Tellura Browser Plug-in", m_version,
                    "Copyright \u00a9 2026 the Tellura developers. All rights reserved.",
                    "https://tellura.example/"};
    dialog.fields.push_back(
        {.id = kStatusField, .label = "Last status:", .text = m_status, .readOnly = true});
    dialog.buttons = {{ui::ButtonOk, "OK"}};
    (void)m_ui.runModal(dialog, m_owner);
}

} // namespace Parvix
