#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Parvix::host {

// The browser's window: a top-level window with a socket the plug-in's own window embeds itself
// into (XEmbed), shown until it is closed. GTK's X11 parts stay inside its source file, whose
// macros (None, Status, ...) would clash with the project's names.
class HostWindow {
public:
    HostWindow(int width, int height, const std::string& title);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // What the window tells of its source in a message over it.
    struct Message {
        std::string title;
        std::string text;
        // Whether the loop ends once it is dismissed (nothing is shown to look at).
        bool ends = false;
    };

    // The X11 window the plug-in embeds into.
    std::uint64_t socketId() const;
    // Runs GTK's loop until the window is closed. `failed`, asked a few times a second while no
    // modal dialog (the plug-in's password prompt or message, say) is up, answers what went wrong
    // with the source: it is shown in a message over the window, and no other after it; the loop
    // ends once it is dismissed when the message says so.
    void run(const std::function<std::optional<Message>()>& failed);
    // What the window shows in its socket, as the screen has it, written as a PNG to a temporary
    // file renamed to `path`; empty when written, else why not, in words (replaceSnapshotFile).
    // Waits first (a few seconds at most) until `ready` holds and the display has been quiet for
    // a moment.
    [[nodiscard]] std::string capture(const std::string& path, int width, int height,
                                      const std::function<bool()>& ready);

private:
    struct Widgets;
    std::unique_ptr<Widgets> m_widgets;
};

} // namespace Parvix::host
