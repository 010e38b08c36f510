#include "platform/ui/HeadlessUi.h"

#include "platform/ui/Ui_internal.h"

#include <algorithm>

namespace Parvix::platform::ui {

namespace {

class HeadlessTextWindow final : public TextWindow {
public:
    HeadlessTextWindow(WindowId owner, std::string_view title, std::string_view text)
        : TextWindow(owner, title, text) {}

protected:
    void showNative(bool) override {}
    void showTextNative(const std::string&) override {}
};

// Counts characters by counting bytes that are not of the form 10xxxxxx; "é" is 0xC3 0xA9 and
// counts as one.
int headlessCharacters(std::string_view text) {
    // UTF-8 continuation bytes do not start a character.
    return int(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// Records only: the base class keeps what a test reads.
class HeadlessStatusBar final : public StatusBar {
public:
    explicit HeadlessStatusBar(std::vector<int> widths) : StatusBar(std::move(widths)) {}

protected:
    void showText(std::size_t, const std::string&) override {}
    void applyGeometry(Point, Size) override {}
    void placePane(std::size_t, Span) override {}
    // Uses the same measure as the pane widths made in createStatusBar, so "abc" is 3 *
    // kStatusCharWidth whichever is asked.
    int textWidth(std::size_t, const std::string& text) const override {
        return headlessCharacters(text) * HeadlessUi::kStatusCharWidth;
    }
    void redraw() override {}
};

} // namespace

std::unique_ptr<StatusBar> HeadlessUi::createStatusBar(WindowId parent,
                                                       const std::vector<std::string>& samples) {
    // A parent the UI does not know gets no status bar.
    if (find(parent) == nullptr) {
        return nullptr;
    }
    std::vector<int> widths;
    for (const std::string& sample : samples) {
        // Each pane is as wide as its sample's characters; an empty sample gives a pane of width
        // 0.
        widths.push_back(headlessCharacters(sample) * kStatusCharWidth);
    }
    return std::make_unique<HeadlessStatusBar>(std::move(widths));
}

int HeadlessUi::trackPopupMenu(WindowId owner, Point screen, const std::vector<MenuItem>& items) {
    int answer = 0;
    // With no script the menu is dismissed (0) and nothing is taken from the queue.
    if (!m_menuScript.empty()) {
        const int wanted = m_menuScript.front();
        m_menuScript.pop_front();
        // A scripted id counts only if an enabled item carries it; 0, the separator id, never
        // does. A rejected entry is still consumed, and the menu answers 0.
        const bool offered =
            wanted != 0 && std::any_of(items.begin(), items.end(), [&](const MenuItem& item) {
                return item.id == wanted && item.enabled;
            });
        answer = offered ? wanted : 0;
    }
    m_menus.push_back({owner, screen, items, answer});
    return answer;
}

std::unique_ptr<TextWindow> HeadlessUi::createTextWindow(WindowId owner, std::string_view title,
                                                         std::string_view text) {
    return std::make_unique<HeadlessTextWindow>(owner, title, text);
}

std::optional<Rect> HeadlessUi::monitorArea(WindowId) const {
    if (m_fullScreenFails) {
        return std::nullopt;
    }
    // The whole screen at the origin, of the size set as m_screen.
    return Rect::of({}, m_screen);
}

WindowId HeadlessUi::parentOf(WindowId window) const {
    const WindowRecord* record = find(window);
    // A window the UI does not know reports NoWindow.
    return record != nullptr ? record->parent : NoWindow;
}

} // namespace Parvix::platform::ui
