#pragma once

#include "platform/ui/DrawContext.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::platform::ui {

// Button ids as Win32 numbers them, so that the plug-in's dialog code answers what it expects.
inline constexpr int ButtonOk = 1;
inline constexpr int ButtonCancel = 2;
inline constexpr int ButtonYes = 6;
inline constexpr int ButtonNo = 7;

// Zeroes the string's whole buffer, not only its current length (an earlier, longer secret may
// lie beyond it), then empties it.
void wipe(std::string& text);

// One control of a dialog whose value the caller reads back. Texts are UTF-8. Every member has
// an initialiser, so a field is written with only the designators it needs.
struct DialogField {
    enum class Kind { Edit, Check, Combo, Slider };
    int id = 0;
    Kind kind = Kind::Edit;
    // Win32-style: "&" marks the mnemonic, "&&" is a literal ampersand.
    std::string label{};
    // Edit: the text. Combo, in an answer: the chosen item (empty when none is).
    std::string text{};
    // Edit: a secret. It is shown hidden and never recorded; the entry is emptied whenever it is
    // read (a user answering a complaint types it again) and the answer wipes it when it goes.
    bool masked = false;
    // Edit: the most characters (not bytes) it takes; 0 takes any number.
    std::size_t maxLength = 0;
    bool checked = false;
    std::vector<std::string> items{};
    // Combo: the chosen item's index, -1 for none.
    int selected = -1;
    bool enabled = true;
    // Edit: shown and selectable but not changed by the user.
    bool readOnly = false;
    // Slider: its range and, in an answer too, its position (kept within the range).
    int minimum = 0;
    int maximum = 100;
    int value = 0;
};

struct DialogButton {
    int id = 0;
    // Win32-style mnemonic markers, as in DialogField::label.
    std::string label;
};

// A modal dialog as both back ends show it: static lines, then one row per field, then the
// buttons. The first button is the default (Enter); the one with ButtonCancel's id, or else the
// last, answers Escape and the window's close button.
struct DialogDescription {
    // The dialog's resource id: what a test script names.
    int id = 0;
    std::string title;
    // Shown above the texts when set; not owned, it must outlive the dialog.
    const Picture* picture = nullptr;
    std::vector<std::string> texts;
    std::vector<DialogField> fields;
    std::vector<DialogButton> buttons;
    // Asked when the user presses OK: a message keeps the dialog open and is shown in a message
    // box over it; nullopt lets the dialog close.
    std::function<std::optional<std::string>(const std::vector<DialogField>&)> validate;
};

// What the user left: the button pressed and every field of the description with its value.
// Masked texts are wiped when the result goes.
struct DialogResult {
    int button = ButtonCancel;
    std::vector<DialogField> fields;

    DialogResult() = default;
    DialogResult(const DialogResult&) = default;
    DialogResult(DialogResult&&) noexcept = default;
    DialogResult& operator=(DialogResult other) noexcept;
    ~DialogResult();

    // The field with this id; null when the dialog had none.
    const DialogField* field(int id) const;

private:
    void wipeSecrets() noexcept;
};

enum class MessageButtons { Ok, YesNo, OkCancel };

} // namespace Parvix::platform::ui
