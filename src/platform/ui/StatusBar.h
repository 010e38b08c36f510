#pragma once

#include "platform/ui/UiGeometry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::ui {

// A row of text panes along the bottom of a window, each as wide as the sample text it was made
// with (the last one takes what is left). The bar keeps what it shows, so both back ends answer
// the same texts; UI thread only.
class StatusBar {
public:
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;
    virtual ~StatusBar() = default;

    std::size_t paneCount() const { return m_texts.size(); }
    // Empty for a pane that does not exist.
    std::string_view text(std::size_t pane) const;
    // 0 for a pane that does not exist.
    int paneWidth(std::size_t pane) const;
    // A pane that does not exist is ignored.
    void setText(std::size_t pane, std::string_view text);

    Point position() const { return m_position; }
    Size size() const { return m_size; }
    // The place in the parent's client area; a negative size is ignored.
    void setGeometry(Point position, Size size);
    // Asks for the bar to be drawn again.
    void invalidate();
    int invalidations() const { return m_invalidations; }

protected:
    explicit StatusBar(std::vector<int> widths)
        : m_texts(widths.size()), m_widths(std::move(widths)) {}

    virtual void showText(std::size_t pane, const std::string& text) = 0;
    virtual void applyGeometry(Point position, Size size) = 0;
    virtual void redraw() = 0;

private:
    std::vector<std::string> m_texts;
    std::vector<int> m_widths;
    Point m_position;
    Size m_size;
    int m_invalidations = 0;
};

} // namespace Parvix::platform::ui
