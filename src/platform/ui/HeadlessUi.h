#pragma once

#include "platform/ui/Ui.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix::platform::ui {

// One value a scripted user leaves in a field: the text typed into an edit (cut to its
// maxLength as the entry would), a check box's state, a combo's chosen item or a slider's
// position (within its range).
struct ScriptedValue {
    int field = 0;
    std::string text;
    bool checked = false;
    int selected = -1;
    int value = 0;

    static ScriptedValue ticked(int field, bool checked) { return {field, {}, checked}; }
    static ScriptedValue chosen(int field, int item) { return {field, {}, false, item}; }
    static ScriptedValue moved(int field, int position) { return {field, {}, false, -1, position}; }
};

// A scripted answer to the dialog with resource id `dialog`.
struct ScriptedDialog {
    int dialog = 0;
    std::vector<ScriptedValue> values;
    int button = ButtonOk;
};

// What a test reads of a dialog or message box that was shown. A masked field is kept with an
// empty text: no secret reaches a record.
struct DialogRecord {
    bool message = false;
    // The dialog's resource id; 0 for a message box.
    int id = 0;
    std::string title;
    std::vector<std::string> texts;
    // As answered.
    std::vector<DialogField> fields;
    int answer = ButtonCancel;
    // The size of the picture shown above the texts; 0 x 0 without one.
    Size picture{};
};

// What a test reads of a save chooser that was shown.
struct SaveFileRecord {
    std::string title;
    std::vector<FileTypeRow> rows;
    // As answered: nothing for a cancel.
    std::optional<SaveFileChoice> answer;
};

// A popup menu that was shown, and what the scripted user chose from it (0: dismissed).
struct MenuRecord {
    WindowId owner = NoWindow;
    Point screen;
    std::vector<MenuItem> items;
    int answer = 0;
};

// The back end without a display: windows are records tests read, time is a virtual clock that
// only advanceClock moves, and the loop runs when pumped.
class HeadlessUi final : public Ui {
public:
    bool headless() const override { return true; }

    // Runs posted work and queued input, due timers and pending paints until none is left.
    void pumpUntilIdle();
    // Moves the virtual clock on, firing each timer at its due time along the way, then pumps.
    void advanceClock(std::uint32_t milliseconds);
    std::uint64_t nowMs() const { return m_now; }

    // Queues input for a window as if it came from the pointer or keyboard.
    void injectMouse(WindowId window, const MouseEvent& event) { enqueueMouse(window, event); }
    void injectKey(WindowId window, const KeyEvent& event) { enqueueKey(window, event); }
    void setCursorPosition(Point screen) { m_cursor = screen; }
    Point cursorPosition() const override { return m_cursor; }

    // The window's kept picture (black where never painted); a missing window reads black.
    Colour pixel(WindowId window, Point p) const;
    // The running timers of a window: id and due time on the virtual clock.
    std::vector<std::pair<int, std::uint64_t>> timers(WindowId window) const;
    bool exists(WindowId window) const { return find(window) != nullptr; }

    // Queue the answers of the dialogs and message boxes to come, in the order they come. A
    // dialog or box takes the first answer left when it is of its kind (and, for a dialog,
    // names its id); else, or when the answer names a field or button it does not have, a
    // field that is disabled or read-only, or a combo item or slider position out of range, it
    // is unscripted: answered by its cancel button, counted, and the
    // queue is left as it was.
    void scriptDialog(ScriptedDialog answer);
    void scriptMessage(int button);
    const std::vector<DialogRecord>& dialogRecords() const { return m_records; }
    int unscriptedCount() const { return m_unscripted; }
    // The URLs opened, in order; while `fails` is set, none can be (as when no browser can be
    // started) and none is recorded.
    const std::vector<std::string>& openedUrls() const { return m_urls; }
    void setUrlOpenerFails(bool fails) { m_urlOpenerFails = fails; }

    DialogResult runModal(const DialogDescription& dialog, WindowId owner) override;

    // Queue the answers of the save choosers to come: a choice, or nothing for a cancel. A
    // chooser with no answer left is cancelled and counted as unscripted.
    void scriptSaveFile(std::optional<SaveFileChoice> answer) { m_saveScript.push_back(answer); }
    const std::vector<SaveFileRecord>& saveFileRecords() const { return m_saveRecords; }
    // Queue the answers of the print dialogs to come: a PDF file that the job is printed into,
    // or nothing for a cancel. A dialog with no answer left is cancelled and counted as
    // unscripted.
    void scriptPrint(std::optional<std::string> pdfPath) { m_printScript.push_back(pdfPath); }
    int printDialogCount() const { return m_printDialogs; }
    // Every change of the wait cursor, in order: true when it was shown.
    const std::vector<bool>& waitCursorLog() const { return m_waitCursor; }

    std::optional<SaveFileChoice> saveFileDialog(WindowId owner, std::string_view title,
                                                 const std::vector<FileTypeRow>& rows) override;
    std::unique_ptr<PrintDevice> makePrintDevice(WindowId owner) override;
    void setWaitCursor(WindowId, bool on) override { m_waitCursor.push_back(on); }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;
    // Pumps until quit() or until nothing is left to do.
    void run() override;
    void quit() override { m_quit = true; }

    // A text is 7 px wide for each of its characters, in a pane as in its sample.
    static constexpr int kStatusCharWidth = 7;
    std::unique_ptr<StatusBar> createStatusBar(WindowId parent,
                                               const std::vector<std::string>& samples) override;
    // Takes the first scripted choice; a choice that is not an enabled item of the menu, or none
    // left, dismisses it (answers 0). Each menu shown is recorded.
    int trackPopupMenu(WindowId owner, Point screen, const std::vector<MenuItem>& items) override;
    void scriptMenu(int id) { m_menuScript.push_back(id); }
    const std::vector<MenuRecord>& menuRecords() const { return m_menus; }
    std::unique_ptr<TextWindow> createTextWindow(WindowId owner, std::string_view title,
                                                 std::string_view text) override;

    // The one monitor full-screen windows cover (1920 x 1080 at first); while `fails` is set, no
    // full-screen window can be made.
    void setScreenSize(Size size) { m_screen = size; }
    void setFullScreenFails(bool fails) { m_fullScreenFails = fails; }
    // The window's parent (NoWindow for a top-level window or one that is gone).
    WindowId parentOf(WindowId window) const;

protected:
    bool createNative(WindowRecord& record, const WindowParent& parent) override;
    void destroyNative(WindowRecord& record) override;
    void applyGeometry(WindowRecord&) override {}
    Point screenOrigin(const WindowRecord& record) const override;
    void present(WindowRecord&, Rect) override {}
    void paintLater(WindowRecord&) override {}
    void startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) override;
    void stopTimer(WindowRecord& record, int id) override;
    void grabPointer(WindowRecord&) override {}
    void ungrabPointer() override {}
    void wakeLoop() override {}
    int showMessage(WindowId owner, const DialogDescription& box) override;
    bool showUrl(WindowId owner, const std::string& url) override;
    std::optional<Rect> monitorArea(WindowId near) const override;
    bool makeFullScreen(WindowRecord&) override { return true; }
    bool moveNative(WindowRecord&, WindowRecord&) override { return true; }

private:
    struct Timer {
        std::uint32_t period = 0;
        std::uint64_t due = 0;
    };
    struct Scripted {
        bool message = false;
        ScriptedDialog answer;
    };
    bool fireDueTimers();
    DialogResult answer(const DialogDescription& dialog, bool message);

    std::uint64_t m_now = 0;
    Point m_cursor;
    bool m_quit = false;
    std::map<std::pair<WindowId, int>, Timer> m_timers;
    std::deque<Scripted> m_script;
    std::vector<DialogRecord> m_records;
    std::vector<std::string> m_urls;
    int m_unscripted = 0;
    std::deque<std::optional<SaveFileChoice>> m_saveScript;
    std::vector<SaveFileRecord> m_saveRecords;
    std::deque<std::optional<std::string>> m_printScript;
    int m_printDialogs = 0;
    std::vector<bool> m_waitCursor;
    std::deque<int> m_menuScript;
    std::vector<MenuRecord> m_menus;
    Size m_screen{1920, 1080};
    bool m_fullScreenFails = false;
    bool m_urlOpenerFails = false;
};

} // namespace Parvix::platform::ui
