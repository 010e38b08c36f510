#include "platform/ui/StatusBar.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace Parvix::platform::ui {

std::string_view StatusBar::text(std::size_t pane) const {
    return pane < m_texts.size() ? std::string_view(m_texts[pane]) : std::string_view();
}

int StatusBar::paneWidth(std::size_t pane) const {
    return pane < m_widths.size() ? m_widths[pane] : 0;
}

StatusBar::Span StatusBar::paneSpan(std::size_t pane) const {
    return pane < m_spans.size() ? m_spans[pane] : Span{};
}

void StatusBar::setText(std::size_t pane, std::string_view text) {
    if (pane >= m_texts.size() || m_texts[pane] == text) {
        return;
    }
    m_texts[pane] = text;
    showText(pane, m_texts[pane]);
    layOut();
}

void StatusBar::setGeometry(Point position, Size size) {
    if (size.width < 0 || size.height < 0) {
        return;
    }
    m_position = position;
    m_size = size;
    applyGeometry(position, size);
    layOut();
}

void StatusBar::invalidate() {
    ++m_invalidations;
    redraw();
}

void StatusBar::shareRest(const std::vector<int>& needed, std::vector<int>& widths,
                          std::size_t last, std::size_t shown) const {
    // The room before the last pane, less the gaps between the panes that share it.
    const int before = int(shown) - 1;
    const int room = m_size.width - widths[last] - before * kPaneGap;
    const int wanted = std::accumulate(needed.begin(), needed.begin() + std::ptrdiff_t(last), 0);
    if (before <= 0 || room <= 0 || wanted <= 0) {
        std::fill(widths.begin(), widths.begin() + std::ptrdiff_t(last), 0);
        return;
    }
    // In proportion to the texts, so that each keeps a part of its text; the pixels the
    // rounding leaves go to the first ones.
    int given = 0;
    for (std::size_t pane = 0; pane < last; ++pane) {
        widths[pane] = int(std::int64_t(room) * needed[pane] / wanted);
        given += widths[pane];
    }
    for (std::size_t pane = 0; pane < last && given < room; ++pane) {
        if (needed[pane] > widths[pane]) {
            ++widths[pane];
            ++given;
        }
    }
}

void StatusBar::layOut() {
    const std::size_t count = m_texts.size();
    std::vector<int> needed(count, 0);
    std::vector<int> widths(count, 0);
    std::size_t shown = 0;
    std::size_t last = count;
    for (std::size_t pane = 0; pane < count; ++pane) {
        if (m_texts[pane].empty()) {
            continue;
        }
        needed[pane] = textWidth(pane, m_texts[pane]);
        widths[pane] = std::max(needed[pane], m_widths[pane]);
        ++shown;
        last = pane;
    }
    const int gaps = shown > 1 ? int(shown - 1) * kPaneGap : 0;
    const auto total = [&](const std::vector<int>& w) {
        return std::accumulate(w.begin(), w.end(), 0) + gaps;
    };
    if (total(widths) > m_size.width) {
        widths = needed;
    }
    // Too narrow even for the texts: the last one stays whole, the others share what is left.
    if (last < count && total(widths) > m_size.width) {
        widths[last] = std::min(needed[last], m_size.width);
        shareRest(needed, widths, last, shown);
    }
    int left = 0;
    for (std::size_t pane = 0; pane < count; ++pane) {
        Span span{left, 0};
        if (!m_texts[pane].empty()) {
            span.width = widths[pane];
        }
        if (span.width > 0) {
            left += span.width + kPaneGap;
        }
        if (span != m_spans[pane]) {
            m_spans[pane] = span;
            placePane(pane, span);
        }
    }
}

} // namespace Parvix::platform::ui
