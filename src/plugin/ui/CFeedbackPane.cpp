/*
 * Wraps one text window that is made lazily: create() makes it at most once and reports whether it
 * exists, and until it does, show() and setText() do nothing.
 */
#include "plugin/ui/CFeedbackPane.h"

#include "core/PXStatus.h"

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The pane's caption and its text until the first read-out.
constexpr std::string_view kFeedbackTitle = "Coordinate Information";
constexpr std::string_view kFeedbackInitial = "(nothing to display yet)";

} // namespace

CFeedbackPane::CFeedbackPane(ui::Ui& ui, ui::WindowId owner) : m_ui(ui), m_owner(owner) {}

int CFeedbackPane::create() {
    // A second create() keeps the window already made and returns Ok.
    if (!m_window)
        m_window = m_ui.createTextWindow(m_owner, kFeedbackTitle, kFeedbackInitial);
    return m_window ? Status::Ok : Status::NoMemory;
}

void CFeedbackPane::show() {
    if (m_window)
        m_window->show();
}

void CFeedbackPane::setText(std::string_view text) {
    if (m_window)
        m_window->setText(text);
}

} // namespace Parvix
