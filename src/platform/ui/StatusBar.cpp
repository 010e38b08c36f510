#include "platform/ui/StatusBar.h"

namespace Parvix::platform::ui {

std::string_view StatusBar::text(std::size_t pane) const {
    return pane < m_texts.size() ? std::string_view(m_texts[pane]) : std::string_view();
}

int StatusBar::paneWidth(std::size_t pane) const {
    return pane < m_widths.size() ? m_widths[pane] : 0;
}

void StatusBar::setText(std::size_t pane, std::string_view text) {
    if (pane >= m_texts.size()) {
        return;
    }
    m_texts[pane] = text;
    showText(pane, m_texts[pane]);
}

void StatusBar::setGeometry(Point position, Size size) {
    if (size.width < 0 || size.height < 0) {
        return;
    }
    m_position = position;
    m_size = size;
    applyGeometry(position, size);
}

void StatusBar::invalidate() {
    ++m_invalidations;
    redraw();
}

} // namespace Parvix::platform::ui
