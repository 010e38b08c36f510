/*
 * Builds the display-less property sheet around a top-level window record the size of the preview;
 * when that record is made, the preview is placed as a child of it, else it keeps its own parent.
 */
#include "platform/ui/HeadlessPropertySheet.h"

#include "platform/ui/HeadlessUi.h"

namespace Parvix::platform::ui {

HeadlessPropertySheet::HeadlessPropertySheet(HeadlessUi& ui, WindowId owner, SheetHandler& handler,
                                             std::string title, std::vector<std::string> tabs,
                                             Size preview)
    : PropertySheet(handler, owner, std::move(title), std::move(tabs), preview),
      m_frame(ui.createWindow(WindowParent::topLevel(), {}, preview, *this)) {
    if (m_frame) {
        setPreviewParent(WindowParent::child(m_frame->id()));
    }
}

HeadlessPropertySheet::~HeadlessPropertySheet() = default;

} // namespace Parvix::platform::ui
