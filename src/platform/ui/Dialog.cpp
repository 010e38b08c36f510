/*
 * Holds the dialog logic that both back ends share: wiping masked answers, choosing the Escape
 * button, building and shortening message boxes, bringing fields to what their controls show,
 * checking URLs and asking the validator. A DialogResult wipes its masked texts on assignment and
 * destruction. Message text is shortened per word first, then as a whole, each time by keeping the
 * ends around an ellipsis.
 */
#include "platform/ui/Dialog.h"

#include "platform/locale/AsciiCase.h"
#include "platform/ui/Dialog_internal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Parvix::platform::ui {

void wipe(std::string& text) {
    // explicit_bzero is not dropped as a dead store, and covering the capacity reaches bytes past
    // the size left by a longer earlier text.
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

DialogResult& DialogResult::operator=(DialogResult other) noexcept {
    // The old masked texts are wiped before the fields are replaced; taking other by value lets
    // one operator serve both copy and move assignment.
    wipeSecrets();
    button = other.button;
    fields = std::move(other.fields);
    return *this;
}

DialogResult::~DialogResult() {
    wipeSecrets();
}

const DialogField* DialogResult::field(int id) const {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const DialogField& f) { return f.id == id; });
    return it != fields.end() ? &*it : nullptr;
}

void DialogResult::wipeSecrets() noexcept {
    for (DialogField& field : fields) {
        if (field.masked) {
            wipe(field.text);
        }
    }
}

int cancelButtonOf(const std::vector<DialogButton>& buttons) {
    const bool hasCancel = std::any_of(buttons.begin(), buttons.end(),
                                       [](const DialogButton& b) { return b.id == ButtonCancel; });
    // With OK and Cancel, Cancel answers; with Yes and No, No (the last) does; with no buttons,
    // ButtonCancel does.
    return hasCancel || buttons.empty() ? ButtonCancel : buttons.back().id;
}

DialogDescription messageDescription(std::string_view title, std::string_view text,
                                     MessageButtons buttons) {
    DialogDescription box;
    box.title = title;
    box.texts.push_back(shortenedMessageText(text));
    switch (buttons) {
    case MessageButtons::Ok:
        box.buttons = {{ButtonOk, "&OK"}};
        break;
    case MessageButtons::YesNo:
        box.buttons = {{ButtonYes, "&Yes"}, {ButtonNo, "&No"}};
        break;
    case MessageButtons::OkCancel:
        box.buttons = {{ButtonOk, "&OK"}, {ButtonCancel, "&Cancel"}};
        break;
    }
    return box;
}

namespace {

bool startsCharacter(char byte) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t charactersOf(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(), startsCharacter));
}

// Where the character after the first `count` begins (the end of a text of fewer).
std::size_t byteOfCharacter(std::string_view text, std::size_t count) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // count drops only at character starts; for "aéb", where é takes two bytes, and count 2,
        // the starts are bytes 0, 1 and 3, and 3 is answered.
        if (startsCharacter(text[i]) && count-- == 0) {
            return i;
        }
    }
    return text.size();
}

// The text, or its first and last characters around a "…" when it has more than `most`.
std::string shortenedInTheMiddle(std::string_view text, std::size_t most) {
    const std::size_t characters = charactersOf(text);
    if (characters <= most) {
        return std::string(text);
    }
    // One character goes to the ellipsis; with most 10, head keeps 4 and tail keeps 5, the odd one
    // going to the tail.
    const std::size_t head = (most - 1) / 2;
    const std::size_t tail = most - 1 - head;
    std::string out(text.substr(0, byteOfCharacter(text, head)));
    out.append("\xE2\x80\xA6").append(text.substr(byteOfCharacter(text, characters - tail)));
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}

} // namespace

std::string shortenedMessageText(std::string_view text) {
    std::string words;
    // The reserve is capped at four bytes per allowed character, the longest UTF-8 character.
    words.reserve(std::min(text.size(), MessageCharacters * 4));
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::size_t(
            std::find_if(text.begin() + std::ptrdiff_t(at), text.end(), isBlank) - text.begin());
        words.append(shortenedInTheMiddle(text.substr(at, end - at), MessageWordCharacters));
        if (end < text.size()) {
            // The blank is kept as it was; the last word has none after it, and at = end + 1 then
            // ends the loop.
            words.push_back(text[end]);
        }
        at = end + 1;
    }
    return shortenedInTheMiddle(words, MessageCharacters);
}

std::size_t bytesOfCharacters(std::string_view text, std::size_t maxLength) {
    // A limit of 0, or one above the cap, becomes EntryLengthCap; a text with fewer characters
    // keeps all its bytes.
    return byteOfCharacter(text,
                           maxLength == 0 ? EntryLengthCap : std::min(maxLength, EntryLengthCap));
}

void settle(DialogField& field) {
    switch (field.kind) {
    case DialogField::Kind::Edit:
        // Shortened in place, so a secret's bytes stay in the buffer that its wipe zeroes.
        field.text.resize(bytesOfCharacters(field.text, field.maxLength));
        break;
    case DialogField::Kind::Combo:
        // An index outside the items, negative or too large, becomes no choice with an empty text.
        if (field.selected < 0 || std::size_t(field.selected) >= field.items.size()) {
            field.selected = -1;
        }
        field.text = field.selected >= 0 ? field.items[std::size_t(field.selected)] : "";
        break;
    case DialogField::Kind::Check:
        break;
    case DialogField::Kind::Slider:
        // std::clamp needs low ≤ high, so maximum is raised to minimum when below it; minimum 10,
        // maximum 5 and value 7 give 10.
        field.value =
            std::clamp(field.value, field.minimum, std::max(field.minimum, field.maximum));
        break;
    }
}

bool openableUrl(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    // Compared in ASCII only: a locale's case rules could map other letters onto these.
    const std::string_view scheme = url.substr(0, colon);
    constexpr std::array<std::string_view, 3> Openable{"file", "http", "https"};
    if (std::none_of(Openable.begin(), Openable.end(),
                     [scheme](std::string_view name) { return equalsAsciiCase(scheme, name); })) {
        return false;
    }
    // No controls or spaces: a URL is handed on as one word, and a NUL would cut it short.
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x00 to 0x20 are the controls and space, and 0x7F is DEL; bytes of 0x80 and above
        // (UTF-8) pass.
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::optional<std::string> complaintAbout(const DialogDescription& dialog,
                                          const DialogResult& answer) {
    // Any other button, or a missing validator, lets the dialog close without asking.
    if (answer.button != ButtonOk || !dialog.validate) {
        return std::nullopt;
    }
    return dialog.validate(answer.fields);
}

} // namespace Parvix::platform::ui
