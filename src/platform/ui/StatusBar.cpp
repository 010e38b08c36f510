/*
 * Stores each pane's text and sample width and works out every pane's span in layOut whenever a
 * text, the priority or the geometry changes. layOut picks among three cases: everything fits,
 * only the texts fit (giveUpRoom), or not even the texts fit (wholePanes). Only spans that changed
 * are handed to placePane. Subclasses supply text measurement and the native calls.
 */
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
    // An unchanged text causes neither a native call nor a new layout.
    if (pane >= m_texts.size() || m_texts[pane] == text) {
        return;
    }
    m_texts[pane] = text;
    // The back end gets the new text before layOut moves any pane.
    showText(pane, m_texts[pane]);
    layOut();
}

void StatusBar::setPriority(std::vector<std::size_t> first) {
    if (first == m_first) {
        return;
    }
    m_first = std::move(first);
    layOut();
}

void StatusBar::setGeometry(Point position, Size size) {
    // A negative size is ignored whole, position included.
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

std::vector<int> StatusBar::giveUpRoom(const std::vector<int>& needed, std::vector<int> wanted,
                                       int excess) {
    // spare is the total room beyond the texts; it is summed in 64 bits so that many wide panes
    // cannot overflow it.
    std::int64_t spare = 0;
    for (std::size_t pane = 0; pane < wanted.size(); ++pane) {
        spare += wanted[pane] - needed[pane];
    }
    // Nothing to give up; layOut calls this only when the texts fit, so spare is at least excess
    // there.
    if (spare <= 0) {
        return wanted;
    }
    // The pixels the rounding leaves are taken from the first panes that still have some spare.
    std::vector<int> taken(wanted.size(), 0);
    int left = excess;
    for (std::size_t pane = 0; pane < wanted.size(); ++pane) {
        // Each pane's share is rounded down. With excess 10 and spares 5 and 10 (total 15), the
        // shares are 3 and 6, leaving 1.
        taken[pane] = int(std::int64_t(excess) * (wanted[pane] - needed[pane]) / spare);
        left -= taken[pane];
    }
    // Each pane gains at most one more pixel here, and only if its spare allows it; in the example
    // the first pane (5 > 3) takes 4, making 10 in all.
    for (std::size_t pane = 0; pane < wanted.size() && left > 0; ++pane) {
        if (wanted[pane] - needed[pane] > taken[pane]) {
            ++taken[pane];
            --left;
        }
    }
    for (std::size_t pane = 0; pane < wanted.size(); ++pane) {
        wanted[pane] -= taken[pane];
    }
    return wanted;
}

std::vector<int> StatusBar::wholePanes(const std::vector<int>& needed) const {
    std::vector<std::size_t> order;
    for (const std::size_t pane : m_first) {
        // Priority panes come first; out-of-range and repeated indices are dropped.
        if (pane < needed.size() && std::find(order.begin(), order.end(), pane) == order.end()) {
            order.push_back(pane);
        }
    }
    for (std::size_t pane = 0; pane < needed.size(); ++pane) {
        if (std::find(order.begin(), order.end(), pane) == order.end()) {
            order.push_back(pane);
        }
    }
    std::vector<int> widths(needed.size(), 0);
    int room = m_size.width;
    bool any = false;
    // Greedy: a pane that does not fit is skipped, but a later, smaller one can still fit. On a
    // bar 100 wide with texts 60, 50 and 30, the first takes 60 (40 left), the second costs 58 and
    // is skipped, and the third costs 38 and fits.
    for (const std::size_t pane : order) {
        if (m_texts[pane].empty()) {
            continue;
        }
        // The gap is charged only once some pane already shows.
        const int cost = needed[pane] + (any ? kPaneGap : 0);
        if (cost <= room) {
            widths[pane] = needed[pane];
            room -= cost;
            any = true;
        }
    }
    // A first text wider than the whole bar still shows what it can.
    if (!any) {
        const auto first = std::find_if(order.begin(), order.end(), [this](std::size_t pane) {
            return !m_texts[pane].empty();
        });
        if (first != order.end()) {
            // That pane gets the whole bar, and placePane cuts its text at the end.
            widths[*first] = m_size.width;
        }
    }
    return widths;
}

void StatusBar::layOut() {
    const std::size_t count = m_texts.size();
    std::vector<int> needed(count, 0);
    std::vector<int> widths(count, 0);
    int shown = 0;
    for (std::size_t pane = 0; pane < count; ++pane) {
        // An empty pane keeps needed and width at 0 and is not counted for gaps.
        if (m_texts[pane].empty()) {
            continue;
        }
        needed[pane] = textWidth(pane, m_texts[pane]);
        // A pane takes its sample width or its text width, whichever is larger.
        widths[pane] = std::max(needed[pane], m_widths[pane]);
        ++shown;
    }
    const int gaps = shown > 1 ? (shown - 1) * kPaneGap : 0;
    const int wanted = std::accumulate(widths.begin(), widths.end(), 0) + gaps;
    // On a bar 200 wide, texts of 50 and 60 with samples of 100 each want 208. The texts plus the
    // gap (118) fit, so 8 pixels are given up: shares 4 and 3 plus 1 more for the first, giving
    // widths 95 and 97.
    if (wanted > m_size.width) {
        if (std::accumulate(needed.begin(), needed.end(), 0) + gaps <= m_size.width) {
            widths = giveUpRoom(needed, widths, wanted - m_size.width);
        } else {
            widths = wholePanes(needed);
        }
    }
    int left = 0;
    for (std::size_t pane = 0; pane < count; ++pane) {
        // A 0-wide pane still gets the current left, but it adds no gap after itself.
        Span span{left, 0};
        if (!m_texts[pane].empty()) {
            span.width = widths[pane];
        }
        if (span.width > 0) {
            left += span.width + kPaneGap;
        }
        // Only spans that moved or resized reach the back end.
        if (span != m_spans[pane]) {
            m_spans[pane] = span;
            placePane(pane, span);
        }
    }
}

} // namespace Parvix::platform::ui
