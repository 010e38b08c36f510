#pragma once

#include "platform/ui/UiGeometry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::ui {

// A row of text panes along the bottom of a window. A pane that shows a text is as wide as the
// sample it was made with, or as its text when that is wider; an empty pane takes no room, and
// panes are kept apart by a gap, never over one another. When the row is wider than the bar, the
// panes give up the room beyond their texts, each in proportion to how much it has. When even the
// texts do not fit, the panes come first in the order of their priority (by default their own
// order): a pane shows whole when its text fits in what the panes before it in that order left,
// and takes no room otherwise, so no text is ever cut, except the first one's when it alone is
// wider than the bar. The bar keeps what it shows and where, so both back ends answer the same;
// UI thread only.
class StatusBar {
public:
    // The room left between two panes that show texts.
    static constexpr int kPaneGap = 8;

    // A pane's place across the bar, in the bar's pixels; 0 wide while it takes no room.
    struct Span {
        int left = 0;
        int width = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;
    virtual ~StatusBar() = default;

    std::size_t paneCount() const { return m_texts.size(); }
    // Empty for a pane that does not exist.
    std::string_view text(std::size_t pane) const;
    // The width of the pane's sample; 0 for a pane that does not exist.
    int paneWidth(std::size_t pane) const;
    // Where the pane lies now; nothing for a pane that does not exist.
    Span paneSpan(std::size_t pane) const;
    // A pane that does not exist is ignored.
    void setText(std::size_t pane, std::string_view text);
    // The panes that come first when the texts do not all fit, in that order; the others follow
    // in their own order. Empty for the panes' own order.
    void setPriority(std::vector<std::size_t> first);

    Point position() const { return m_position; }
    Size size() const { return m_size; }
    // The place in the parent's client area; a negative size is ignored.
    void setGeometry(Point position, Size size);
    // Asks for the bar to be drawn again.
    void invalidate();
    int invalidations() const { return m_invalidations; }

protected:
    explicit StatusBar(std::vector<int> widths)
        : m_texts(widths.size()), m_widths(std::move(widths)), m_spans(m_widths.size()) {}

    virtual void showText(std::size_t pane, const std::string& text) = 0;
    virtual void applyGeometry(Point position, Size size) = 0;
    // The pane's text is to be shown at `span`, cut at its end when it is wider.
    virtual void placePane(std::size_t pane, Span span) = 0;
    // How wide the text shows in a pane.
    virtual int textWidth(std::size_t pane, const std::string& text) const = 0;
    virtual void redraw() = 0;

private:
    void layOut();
    // The widths when the texts fit but the samples do not: `excess` pixels taken from the room
    // beyond the texts (`wanted` less `needed`).
    static std::vector<int> giveUpRoom(const std::vector<int>& needed, std::vector<int> wanted,
                                       int excess);
    // The widths when the texts do not fit: whole texts, the earlier panes first.
    std::vector<int> wholePanes(const std::vector<int>& needed) const;

    std::vector<std::string> m_texts;
    std::vector<std::size_t> m_first;
    std::vector<int> m_widths;
    std::vector<Span> m_spans;
    Point m_position;
    Size m_size;
    int m_invalidations = 0;
};

} // namespace Parvix::platform::ui
