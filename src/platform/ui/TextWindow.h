#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix::platform::ui {

// A small non-modal top-level window showing one text, kept above its owner's window. Made
// hidden. The user's close hides it, as a modeless dialog's close does; its owner destroys it.
// UI thread only.
class TextWindow {
public:
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;
    virtual ~TextWindow() = default;

    const std::string& title() const { return m_title; }
    const std::string& text() const { return m_text; }
    bool visible() const { return m_visible; }
    // The window it was made over (the Ui's WindowId).
    std::uint64_t owner() const { return m_owner; }

    // Replaces the text and shows it at once.
    void setText(std::string_view text);
    void show();
    void hide();
    // The user closed the window.
    void closedByUser() { hide(); }

protected:
    TextWindow(std::uint64_t owner, std::string_view title, std::string_view text)
        : m_owner(owner), m_title(title), m_text(text) {}

    virtual void showNative(bool visible) = 0;
    virtual void showTextNative(const std::string& text) = 0;

private:
    std::uint64_t m_owner;
    std::string m_title;
    std::string m_text;
    bool m_visible = false;
};

} // namespace Parvix::platform::ui
