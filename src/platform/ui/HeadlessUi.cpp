/*
 * Runs the display-less back end. Windows are bare records, timers sit in a map keyed by window
 * and timer id against a virtual millisecond clock, and dialogs take their answers from a queue of
 * scripts. pumpUntilIdle, run and advanceClock each repeat one pass over posted work, due timers
 * and pending paints. Every dialog or box shown leaves a record, with its masked texts wiped.
 */
#include "platform/ui/HeadlessUi.h"

#include "platform/ui/Dialog_internal.h"
#include "platform/ui/Ui_internal.h"

#include <algorithm>

namespace Parvix::platform::ui {

namespace {

// Leaves the script's values in `result`; false when the script does not fit the dialog.
bool applyScript(const ScriptedDialog& script, const DialogDescription& dialog,
                 DialogResult& result) {
    // A script naming a button the dialog lacks does not fit it.
    if (std::none_of(dialog.buttons.begin(), dialog.buttons.end(),
                     [&](const DialogButton& b) { return b.id == script.button; })) {
        return false;
    }
    for (const ScriptedValue& value : script.values) {
        // Only an enabled, writable field takes a value; a value for any other field makes the
        // whole script unfit.
        const auto field =
            std::find_if(result.fields.begin(), result.fields.end(), [&](const DialogField& f) {
                return f.id == value.field && f.enabled && !f.readOnly;
            });
        if (field == result.fields.end()) {
            return false;
        }
        switch (field->kind) {
        case DialogField::Kind::Edit:
            // Wiped first: growing the buffer would free the old text unzeroed.
            wipe(field->text);
            field->text = value.text;
            break;
        case DialogField::Kind::Check:
            field->checked = value.checked;
            break;
        case DialogField::Kind::Combo:
            // -1 stands for no choice, so with three items -1 to 2 are accepted.
            if (value.selected < -1 || value.selected >= int(field->items.size())) {
                return false;
            }
            field->selected = value.selected;
            break;
        case DialogField::Kind::Slider:
            if (value.value < field->minimum || value.value > field->maximum) {
                return false;
            }
            field->value = value.value;
            break;
        }
        settle(*field);
    }
    result.button = script.button;
    return true;
}

} // namespace

bool HeadlessUi::createNative(WindowRecord&, const WindowParent& parent) {
    // Only top-level and child parents get a record; any other kind fails the creation.
    return parent.kind == WindowParent::Kind::TopLevel || parent.kind == WindowParent::Kind::Child;
}

void HeadlessUi::destroyNative(WindowRecord& record) {
    // Drops the window's timers, so none fires for a window that is gone.
    std::erase_if(m_timers, [&](const auto& timer) { return timer.first.first == record.id; });
}

Point HeadlessUi::screenOrigin(const WindowRecord& record) const {
    // Sums positions up the parent chain: a window at (5,5) in a parent at (10,20) in a top-level
    // at (100,100) starts at (115,125).
    Point origin = record.position;
    for (const WindowRecord* parent = find(record.parent); parent != nullptr;
         parent = find(parent->parent)) {
        origin.x += parent->position.x;
        origin.y += parent->position.y;
    }
    return origin;
}

void HeadlessUi::startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) {
    // A timer of 0 ms would fire forever within one instant of the virtual clock.
    const std::uint32_t period = std::max<std::uint32_t>(milliseconds, 1);
    // Restarting an id replaces its timer, which then falls due one period after the current
    // virtual time.
    m_timers[{record.id, id}] = Timer{period, m_now + period};
}

void HeadlessUi::stopTimer(WindowRecord& record, int id) {
    m_timers.erase({record.id, id});
}

bool HeadlessUi::fireDueTimers() {
    // Due timers are listed and sorted by due time, then window and id, so firing order does not
    // follow map order and handlers can change the map while the list is walked.
    std::vector<std::pair<std::uint64_t, std::pair<WindowId, int>>> due;
    for (const auto& [key, timer] : m_timers) {
        if (timer.due <= m_now) {
            due.emplace_back(timer.due, key);
        }
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, key] : due) {
        // An earlier timer's handler may have killed or restarted this one.
        const auto it = m_timers.find(key);
        if (it == m_timers.end() || it->second.due > m_now) {
            continue;
        }
        // The next due time counts from now, so a timer late by several periods fires once.
        it->second.due = m_now + it->second.period;
        fireTimer(key.first, key.second);
    }
    return !due.empty();
}

void HeadlessUi::pumpUntilIdle() {
    bool busy = true;
    // A pass may post work, start timers or leave paints pending, so passes repeat until one finds
    // nothing.
    while (busy) {
        busy = runQueued();
        busy = fireDueTimers() || busy;
        busy = paintPending() || busy;
    }
}

void HeadlessUi::advanceClock(std::uint32_t milliseconds) {
    // With the clock at 0 and a 30 ms timer, advanceClock(100) stops at 30, 60 and 90, pumping at
    // each, then sets the clock to 100 and pumps again; a timer due exactly at 100 fires inside
    // the loop.
    const std::uint64_t target = m_now + milliseconds;
    pumpUntilIdle();
    for (;;) {
        std::uint64_t next = target + 1;
        for (const auto& [key, timer] : m_timers) {
            next = std::min(next, timer.due);
        }
        if (next > target) {
            break;
        }
        m_now = std::max(m_now, next);
        pumpUntilIdle();
    }
    m_now = target;
    pumpUntilIdle();
}

Colour HeadlessUi::pixel(WindowId window, Point p) const {
    const WindowRecord* record = find(window);
    if (record == nullptr || !Rect::of({}, record->size).contains(p)) {
        return {};
    }
    return DrawContext(record->surface.get(), {}).pixel(p);
}

std::vector<std::pair<int, std::uint64_t>> HeadlessUi::timers(WindowId window) const {
    std::vector<std::pair<int, std::uint64_t>> answer;
    for (const auto& [key, timer] : m_timers) {
        if (key.first == window) {
            answer.emplace_back(key.second, timer.due);
        }
    }
    return answer;
}

// The limit runs on the steady clock, not the virtual one; when waitForQueued answers false, one
// last pump decides the result.
bool HeadlessUi::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pumpUntilIdle();
        if (done()) {
            return true;
        }
        if (!waitForQueued(until)) {
            pumpUntilIdle();
            return done();
        }
    }
}

void HeadlessUi::run() {
    // Clearing the flag lets run start again after an earlier quit.
    m_quit = false;
    bool busy = true;
    while (!m_quit && busy) {
        busy = runQueued();
        busy = fireDueTimers() || busy;
        busy = paintPending() || busy;
    }
}

void HeadlessUi::scriptDialog(ScriptedDialog answer) {
    m_script.push_back({false, std::move(answer)});
}

void HeadlessUi::scriptMessage(int button) {
    m_script.push_back({true, {0, {}, button}});
}

DialogResult HeadlessUi::answer(const DialogDescription& dialog, bool message) {
    DialogResult result;
    result.fields = dialog.fields;
    std::for_each(result.fields.begin(), result.fields.end(), settle);
    result.button = cancelButtonOf(dialog.buttons);
    // Only the front of the queue is tried; a script of the wrong kind or for another id leaves
    // the queue as it was.
    const bool fits = !m_script.empty() && m_script.front().message == message &&
                      m_script.front().answer.dialog == dialog.id;
    // Applied to a copy, so an unfit script, even half applied, leaves the cancel result intact.
    DialogResult scripted = result;
    if (fits && applyScript(m_script.front().answer, dialog, scripted)) {
        for (ScriptedValue& value : m_script.front().answer.values) {
            wipe(value.text);
        }
        m_script.pop_front();
        result = std::move(scripted);
    } else {
        ++m_unscripted;
    }
    DialogRecord record{message,      dialog.id,     dialog.title,
                        dialog.texts, result.fields, result.button};
    if (dialog.picture)
        record.picture = {dialog.picture->width, dialog.picture->height};
    // Masked texts are wiped in the record only; the returned result keeps them.
    for (DialogField& field : record.fields) {
        if (field.masked) {
            wipe(field.text);
        }
    }
    m_records.push_back(std::move(record));
    return result;
}

DialogResult HeadlessUi::runModal(const DialogDescription& dialog, WindowId owner) {
    // A result that complaintAbout rejects shows its complaint as an Ok box and the dialog is
    // asked again, so a test scripts the corrected answer after that box's.
    for (;;) {
        DialogResult result = answer(dialog, false);
        const std::optional<std::string> complaint = complaintAbout(dialog, result);
        if (!complaint) {
            return result;
        }
        showMessage(owner, messageDescription(dialog.title, *complaint, MessageButtons::Ok));
    }
}

int HeadlessUi::showMessage(WindowId, const DialogDescription& box) {
    return answer(box, true).button;
}

bool HeadlessUi::showUrl(WindowId, const std::string& url) {
    if (m_urlOpenerFails) {
        return false;
    }
    m_urls.push_back(url);
    return true;
}

} // namespace Parvix::platform::ui
