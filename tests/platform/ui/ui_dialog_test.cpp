/*
 * Tests the headless layer's modal dialogs, message boxes and URL opening. scriptDialog and
 * scriptMessage queue expected boxes with their answers. runModal and messageBox take the queue's
 * head only when it fits the box shown, and every shown box adds a DialogRecord. A box the head
 * does not fit is answered by its Cancel button, or else its last one, is counted in
 * unscriptedCount, and leaves the queue untouched. Records keep what was shown, but masked texts
 * are blanked; recordsMention checks this by searching every recorded text for a sentinel. A
 * validate callback can reject OK and show its message in a box, after which the dialog is
 * answered again from the queue.
 */
#include "RecordingHandler.h"
#include "platform/ui/HeadlessUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::platform::ui {
namespace {

using Kind = DialogField::Kind;

// The script names the dialog and its fields by these ids, and result.field looks fields up by
// them.
constexpr int SignInDialog = 140;
constexpr int UserField = 1001;
constexpr int PasswordField = 1002;
constexpr int RememberField = 1003;
constexpr int LevelField = 1004;
constexpr int NoteField = 1005;

// Text that must never reach a record.
const std::string Secret = "s3cret-SENTINEL";
// Both secrets contain the same marker, so one search finds either one, whether the script typed
// it or the description prefilled it.
const std::string PrefilledSecret = "prefilled-SENTINEL";

// The dialog has a plain edit, a masked edit prefilled with a secret, a check box, a three-item
// combo starting at item 0, and a disabled edit. It is answered by OK or Cancel.
DialogDescription signIn() {
    DialogDescription dialog;
    dialog.id = SignInDialog;
    dialog.title = "Sign in";
    dialog.texts = {"The server asks who you are.", "Realm: tiles"};
    dialog.fields = {
        {.id = UserField, .label = "&User", .text = "anna"},
        {.id = PasswordField, .label = "&Password", .text = PrefilledSecret, .masked = true},
        {.id = RememberField, .kind = Kind::Check, .label = "&Remember"},
        {.id = LevelField,
         .kind = Kind::Combo,
         .label = "&Level",
         .items = {"low", "mid", "high"},
         .selected = 0},
        {.id = NoteField, .label = "&Note", .text = "fixed", .enabled = false},
    };
    dialog.buttons = {{ButtonOk, "OK"}, {ButtonCancel, "Cancel"}};
    return dialog;
}

// Every text of every record, where a secret could hide.
bool recordsMention(const HeadlessUi& ui, const std::string& text) {
    for (const DialogRecord& record : ui.dialogRecords()) {
        // Copied so that the title and every field's text and label join the record's texts in one
        // search.
        std::vector<std::string> all = record.texts;
        all.push_back(record.title);
        for (const DialogField& field : record.fields) {
            all.push_back(field.text);
            all.push_back(field.label);
        }
        for (const std::string& s : all) {
            if (s.find(text) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST(HeadlessDialogs, ADialogRunFromPostedWorkGetsTheScriptedValuesAndRecordsNoSecret) {
    HeadlessUi ui;
    RecordingHandler handler;
    const auto window = ui.createWindow(WindowParent::topLevel(), {}, {16, 16}, handler);
    ASSERT_NE(window, nullptr);
    // The script replaces both edit texts, ticks the check box and chooses combo item 2. The
    // disabled note is not named, so it keeps its described text.
    ui.scriptDialog({SignInDialog,
                     {{UserField, "bob"},
                      {PasswordField, Secret},
                      ScriptedValue::ticked(RememberField, true),
                      ScriptedValue::chosen(LevelField, 2)},
                     ButtonOk});
    const DialogDescription dialog = signIn();
    std::optional<DialogResult> result;
    // As the plug-in asks: from a handler, inside the loop's dispatch.
    ui.post(window->id(), [&] { result = ui.runModal(dialog, window->id()); });
    ui.pumpUntilIdle();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->button, ButtonOk);
    ASSERT_EQ(result->fields.size(), dialog.fields.size());
    EXPECT_EQ(result->field(UserField)->text, "bob");
    EXPECT_EQ(result->field(PasswordField)->text, Secret);
    EXPECT_TRUE(result->field(RememberField)->checked);
    EXPECT_EQ(result->field(LevelField)->selected, 2);
    // Choosing item 2 also sets the combo's text to that item.
    EXPECT_EQ(result->field(LevelField)->text, "high");
    EXPECT_EQ(result->field(NoteField)->text, "fixed");
    EXPECT_EQ(result->field(9999), nullptr);
    // A box the script fits adds nothing to the unscripted count.
    EXPECT_EQ(ui.unscriptedCount(), 0);

    ASSERT_EQ(ui.dialogRecords().size(), 1u);
    const DialogRecord& record = ui.dialogRecords()[0];
    EXPECT_FALSE(record.message);
    EXPECT_EQ(record.id, SignInDialog);
    EXPECT_EQ(record.title, "Sign in");
    EXPECT_EQ(record.texts, dialog.texts);
    EXPECT_EQ(record.answer, ButtonOk);
    ASSERT_EQ(record.fields.size(), dialog.fields.size());
    EXPECT_EQ(record.fields[0].text, "bob");
    EXPECT_TRUE(record.fields[1].masked);
    EXPECT_EQ(record.fields[1].label, "&Password");
    // The result keeps the masked text, but the record blanks it while keeping the label and the
    // masked flag.
    EXPECT_EQ(record.fields[1].text, "");
    EXPECT_FALSE(recordsMention(ui, "SENTINEL"));
}

// The script does not fit what is shown: the dialog is answered as if the user cancelled it,
// the answer counts as unscripted, and the script is left for what comes next.
TEST(HeadlessDialogs, AnUnscriptedDialogIsCancelledCountedAndLeavesTheScript) {
    struct Case {
        const char* what;
        std::optional<ScriptedDialog> dialogScript;
        bool messageScript;
    };
    const std::vector<Case> cases = {
        {"nothing scripted", std::nullopt, false},
        {"another dialog's answer", ScriptedDialog{SignInDialog + 1, {}, ButtonOk}, false},
        {"a message box's answer first", std::nullopt, true},
        {"a field the dialog lacks", ScriptedDialog{SignInDialog, {{4242, "x"}}, ButtonOk}, false},
        {"a disabled field", ScriptedDialog{SignInDialog, {{NoteField, "x"}}, ButtonOk}, false},
        {"a button the dialog lacks", ScriptedDialog{SignInDialog, {}, ButtonYes}, false},
        {"an item the combo lacks",
         ScriptedDialog{SignInDialog, {ScriptedValue::chosen(LevelField, 3)}, ButtonOk}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh layer for each case, so the count and the records start empty.
        HeadlessUi ui;
        if (c.messageScript) {
            ui.scriptMessage(ButtonOk);
        }
        if (c.dialogScript) {
            ui.scriptDialog(*c.dialogScript);
        }
        // The Cancel answer returns every field at its described value: the prefilled edits and
        // combo item 0.
        const DialogResult result = ui.runModal(signIn(), NoWindow);
        EXPECT_EQ(result.button, ButtonCancel);
        EXPECT_EQ(result.field(UserField)->text, "anna");
        EXPECT_EQ(result.field(PasswordField)->text, PrefilledSecret);
        EXPECT_EQ(result.field(LevelField)->selected, 0);
        EXPECT_EQ(ui.unscriptedCount(), 1);
        ASSERT_EQ(ui.dialogRecords().size(), 1u);
        EXPECT_EQ(ui.dialogRecords()[0].answer, ButtonCancel);
        EXPECT_FALSE(recordsMention(ui, "SENTINEL"));
        // What was scripted is still there for the box it was meant for.
        if (c.messageScript) {
            // The message answer was still at the head and answers this box. The count stays 1, so
            // a scripted answer adds nothing to it.
            EXPECT_EQ(ui.messageBox(NoWindow, "t", "m", MessageButtons::OkCancel), ButtonOk);
            EXPECT_EQ(ui.unscriptedCount(), 1);
        }
    }
}

TEST(HeadlessDialogs, WithoutAnAnswerTheCancelButtonOrElseTheLastAnswers) {
    struct Case {
        MessageButtons buttons;
        int answer;
    };
    // Ok alone answers Ok, YesNo answers No and OkCancel answers Cancel: the Cancel button when
    // there is one, otherwise the last button.
    for (const Case& c : {Case{MessageButtons::Ok, ButtonOk}, Case{MessageButtons::YesNo, ButtonNo},
                          Case{MessageButtons::OkCancel, ButtonCancel}}) {
        HeadlessUi ui;
        EXPECT_EQ(ui.messageBox(NoWindow, "Tellura", "Go on?", c.buttons), c.answer);
        ASSERT_EQ(ui.dialogRecords().size(), 1u);
        const DialogRecord& record = ui.dialogRecords()[0];
        EXPECT_TRUE(record.message);
        EXPECT_EQ(record.title, "Tellura");
        EXPECT_EQ(record.texts, std::vector<std::string>{"Go on?"});
        EXPECT_EQ(record.answer, c.answer);
        EXPECT_EQ(ui.unscriptedCount(), 1);
    }
    // A dialog of its own buttons, none of them Cancel.
    HeadlessUi ui;
    DialogDescription replace;
    replace.id = 7;
    replace.buttons = {{ButtonYes, "&Yes"}, {ButtonNo, "&No"}, {3, "&All"}};
    // No Cancel is among Yes, No and All, so the last button, id 3, answers.
    EXPECT_EQ(ui.runModal(replace, NoWindow).button, 3);
    ui.scriptMessage(ButtonYes);
    EXPECT_EQ(ui.messageBox(NoWindow, "Tellura", "Replace?", MessageButtons::YesNo), ButtonYes);
    // The 1 comes from the unscripted runModal; the scripted message box adds nothing.
    EXPECT_EQ(ui.unscriptedCount(), 1);
}

// An entry keeps at most maxLength characters of UTF-8, whatever their byte count.
TEST(HeadlessDialogs, AnEditKeepsAtMostItsLengthInCharacters) {
    auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += piece;
        }
        return s;
    };
    struct Case {
        std::size_t maxLength;
        std::string typed;
        std::string kept;
    };
    // Trace of the limit: 1000 two-byte characters are cut to 999. A four-byte character counts as
    // one, so limit 2 keeps "a" and that character and drops "z". Shorter text is kept as is, 0
    // keeps all 5000 characters, and 100000 behaves as 65536.
    const std::vector<Case> cases = {
        {999, repeat("é", 1000), repeat("é", 999)},
        {999, repeat("é", 999), repeat("é", 999)},
        {2, "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80"},
        {3, "ab", "ab"},
        {0, repeat("x", 5000), repeat("x", 5000)},
        // GTK takes no limit above 65536.
        {100000, repeat("x", 70000), repeat("x", 65536)},
    };
    // Masked and plain edits must cut the same way.
    for (const bool masked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.maxLength << (masked ? " masked" : ""));
            HeadlessUi ui;
            DialogDescription dialog;
            dialog.id = 1;
            dialog.fields = {
                {.id = 1, .text = c.typed, .masked = masked, .maxLength = c.maxLength}};
            dialog.buttons = {{ButtonOk, "OK"}};
            // Unscripted: the initial text is cut as the entry would cut it.
            EXPECT_EQ(ui.runModal(dialog, NoWindow).fields[0].text, c.kept);
            // Cleared so that the second run's text comes only from the script, which must be cut
            // in the same way.
            dialog.fields[0].text.clear();
            ui.scriptDialog({1, {{1, c.typed}}, ButtonOk});
            EXPECT_EQ(ui.runModal(dialog, NoWindow).fields[0].text, c.kept);
        }
    }
}

// A message's words, as its window shows them: short ones whole; a longer word, then a longer
// text, shortened in the middle, keeping its start and end and whole characters.
TEST(HeadlessDialogs, AMessageShowsLongWordsAndTextsShortenedInTheMiddle) {
    // One word of 300 characters: the 22-character prefix, 270 letters and an 8-character end.
    const std::string url = "http://images.example/" + std::string(270, 'u') + "/end.wx4";
    std::string manyWords;
    for (int i = 0; i < 1000; ++i) {
        // 1000 words of 3 to 5 characters plus a space, 4890 characters in all, well over the 2000
        // the shown text may hold.
        manyWords += "w" + std::to_string(i) + " ";
    }
    std::string wide;
    for (int i = 0; i < 200; ++i) {
        // 200 three-byte characters make one word of 600 bytes but 200 characters, so it is over
        // 160 only when counted in characters.
        wide += "\xE6\x96\x87";
    }
    struct Case {
        const char* what;
        std::string text;
        std::string start;
        std::string end;
    };
    const Case cases[] = {
        {"short words", "a.wx4: the file is damaged", "a.wx4: the file is damaged", ""},
        {"a word of 160 characters", std::string(160, 'x') + " told", std::string(160, 'x'), ""},
        {"a 300-character URL", url + ": the server did not answer", "http://images.example/uuu",
         "uuu/end.wx4: the server did not answer"},
        {"a word of 100 000 characters", std::string(100000, 'n') + "!: why", "nnn", "nn!: why"},
        {"a word of three-byte characters", wide + " told", "\xE6\x96\x87", "\xE6\x96\x87 told"},
        {"a text of many words", manyWords, "w0 w1 w2 ", "w998 w999 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessUi ui;
        (void)ui.messageBox(NoWindow, "Tellura", c.text, MessageButtons::Ok);
        ASSERT_EQ(ui.dialogRecords().size(), 1u);
        ASSERT_FALSE(ui.dialogRecords()[0].texts.empty());
        const std::string shown = ui.dialogRecords()[0].texts.front();
        EXPECT_TRUE(shown.starts_with(c.start)) << shown;
        EXPECT_TRUE(shown.ends_with(c.end)) << shown;
        // A text shown with this marker was shortened. Without the marker, the shown text must
        // equal the input exactly.
        const bool shortened = shown.find("\xE2\x80\xA6") != std::string::npos;
        EXPECT_EQ(shortened, shown != c.text);
        std::size_t longestWord = 0;
        std::size_t characters = 0;
        std::size_t wordCharacters = 0;
        // Bytes whose top two bits are 10 continue a UTF-8 character and are skipped, so each
        // character counts once. A space resets the word count.
        for (const char byte : shown) {
            if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) {
                continue;
            }
            ++characters;
            wordCharacters = byte == ' ' ? 0 : wordCharacters + 1;
            longestWord = std::max(longestWord, wordCharacters);
        }
        EXPECT_LE(longestWord, 160u);
        EXPECT_LE(characters, 2000u);
        // Whole characters: each lead byte is followed by as many continuation bytes as it says.
        for (std::size_t at = 0; at < shown.size();) {
            const auto lead = static_cast<unsigned char>(shown[at]);
            // The lead byte gives the sequence length: below 0x80 one byte, 0xF0 and above four,
            // 0xE0 and above three, otherwise two.
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            ASSERT_LE(at + length, shown.size()) << shown;
            for (std::size_t i = 1; i < length; ++i) {
                EXPECT_EQ(static_cast<unsigned char>(shown[at + i]) & 0xC0, 0x80) << shown;
            }
            at += length;
        }
    }
}

TEST(HeadlessDialogs, OnlyFileAndWebUrlsAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    // Only the file, http and https schemes open, with ASCII case folded. Any text with a space, a
    // control character, a leading blank, no scheme or a non-ASCII byte in the scheme is refused.
    const std::vector<Case> cases = {
        {"file:///tmp/terrain.wx4", true},
        {"http://tiles.example/a?b=c", true},
        {"https://tiles.example/", true},
        {"HTTP://tiles.example/", true},
        {"FiLe:///tmp/x", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"ftp://tiles.example/a", false},
        {"data:text/html,<b>x</b>", false},
        {"", false},
        {"tiles/terrain.wx4", false},
        {"/tmp/terrain.wx4", false},
        {":http", false},
        {" http://tiles.example/", false},
        {"http://tiles.example/a b", false},
        {"http://tiles.example/\n--x", false},
        // Dotless i: no ASCII folding maps this onto "file".
        {"f\xC4\xB1le:///tmp/x", false},
        {"https\xE2\x80\x8B://tiles.example/", false},
    };
    HeadlessUi ui;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(ui.openUrl(NoWindow, c.url), c.opened) << c.url;
        if (c.opened) {
            expected.emplace_back(c.url);
        }
    }
    // Opened URLs are kept in call order, exactly as passed.
    EXPECT_EQ(ui.openedUrls(), expected);
    // A NUL would cut the URL short where a C function reads it.
    using namespace std::string_view_literals;
    // The sv literal keeps the NUL and the text after it inside the view, so openUrl sees every
    // byte. It refuses the URL, and nothing is added to the opened list.
    EXPECT_FALSE(ui.openUrl(NoWindow, "https://tiles.example/\0javascript:x"sv));
    EXPECT_EQ(ui.openedUrls().size(), expected.size());
}

// The check that keeps a dialog open: asked on OK only; its message comes in a box over the
// dialog, which is then answered again.
TEST(HeadlessDialogs, ACheckKeepsTheDialogOpenUntilTheValuesPass) {
    DialogDescription dialog;
    dialog.id = 210;
    dialog.title = "Cache size";
    dialog.fields = {{.id = 1, .label = "&Size (MB)", .text = "64"}};
    dialog.buttons = {{ButtonOk, "OK"}, {ButtonCancel, "Cancel"}};
    int asked = 0;
    // A returned message rejects the values and nullopt accepts them. asked counts the calls.
    dialog.validate = [&](const std::vector<DialogField>& fields) -> std::optional<std::string> {
        ++asked;
        if (fields.at(0).text.starts_with("-")) {
            return "The size must be >= 0.";
        }
        return std::nullopt;
    };

    HeadlessUi ui;
    ui.scriptDialog({210, {{1, "-5"}}, ButtonOk});
    ui.scriptMessage(ButtonOk);
    ui.scriptDialog({210, {{1, "12"}}, ButtonOk});
    // The three scripted entries are taken in order: -5 is rejected, the box showing the message
    // is answered OK, and 12 passes. validate is called twice, and three records result.
    const DialogResult accepted = ui.runModal(dialog, NoWindow);
    EXPECT_EQ(accepted.button, ButtonOk);
    EXPECT_EQ(accepted.fields[0].text, "12");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ui.unscriptedCount(), 0);
    const auto& records = ui.dialogRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].message);
    EXPECT_EQ(records[0].fields[0].text, "-5");
    EXPECT_TRUE(records[1].message);
    // The error box takes the dialog's title and shows the validate message as its only text.
    EXPECT_EQ(records[1].title, "Cache size");
    EXPECT_EQ(records[1].texts, std::vector<std::string>{"The size must be >= 0."});
    EXPECT_FALSE(records[2].message);

    // Cancel leaves without the check, whatever the fields hold.
    ui.scriptDialog({210, {{1, "-5"}}, ButtonCancel});
    // validate is not called, so asked stays 2; the cancelled dialog is still recorded as the
    // fourth record.
    const DialogResult cancelled = ui.runModal(dialog, NoWindow);
    EXPECT_EQ(cancelled.button, ButtonCancel);
    EXPECT_EQ(cancelled.fields[0].text, "-5");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ui.dialogRecords().size(), 4u);
}

TEST(HeadlessDialogs, WipeZeroesTheWholeBuffer) {
    std::string secret(64, 'k');
    // Shrinking to 3 leaves 'k' bytes past the size inside the same buffer, so the test can see
    // whether wipe clears the whole capacity or only the size.
    secret.resize(3);
    const char* bytes = secret.data();
    const std::size_t capacity = secret.capacity();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    // wipe must keep the buffer rather than free or swap it; otherwise the checked bytes would not
    // be the string's.
    ASSERT_EQ(secret.data(), bytes);
    for (std::size_t i = 0; i < capacity; ++i) {
        ASSERT_EQ(bytes[i], '\0') << i;
    }
}

// A slider answers a position within its range; a position outside it, or text typed into a
// read-only edit, leaves the dialog unscripted. Shown, a slider sits within its range.
TEST(HeadlessDialogs, ASliderTakesOnlyPositionsWithinItsRange) {
    DialogDescription dialog;
    dialog.id = 150;
    // The value 250 lies outside 1..100 and is shown as 100, as every Cancel case's position
    // shows.
    dialog.fields = {
        {.id = 1,
         .kind = Kind::Slider,
         .label = "&Quality",
         .minimum = 1,
         .maximum = 100,
         .value = 250},
        {.id = 2, .label = "&Status", .text = "0x5", .readOnly = true},
    };
    dialog.buttons = {{ButtonOk, "OK"}, {ButtonCancel, "Cancel"}};
    struct Case {
        const char* what;
        ScriptedValue value;
        int button;
        int position;
    };
    // A position outside 1..100, or text typed into a read-only edit, does not fit the script.
    // Such a case is answered by Cancel, and the slider stays at its shown 100.
    const Case cases[] = {
        {"moved", ScriptedValue::moved(1, 40), ButtonOk, 40},
        {"to its minimum", ScriptedValue::moved(1, 1), ButtonOk, 1},
        {"below its minimum", ScriptedValue::moved(1, 0), ButtonCancel, 100},
        {"beyond its maximum", ScriptedValue::moved(1, 101), ButtonCancel, 100},
        {"typed into a read-only edit", ScriptedValue{2, "0x6"}, ButtonCancel, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessUi ui;
        ui.scriptDialog({150, {c.value}, ButtonOk});
        const DialogResult result = ui.runModal(dialog, NoWindow);
        EXPECT_EQ(result.button, c.button);
        EXPECT_EQ(result.field(1)->value, c.position);
        // In every case, the read-only edit keeps its described text.
        EXPECT_EQ(result.field(2)->text, "0x5");
        ASSERT_EQ(ui.dialogRecords().size(), 1u);
        EXPECT_EQ(ui.dialogRecords()[0].fields[0].value, c.position);
    }
}

} // namespace
} // namespace Parvix::platform::ui
