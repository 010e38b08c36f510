/*
 * Chooses the plug-in library's one UI layer and feeds a headless layer the dialog answers of a
 * text file. pluginUi makes the layer at its first call and, at every call, hands queueAnswers the
 * request's file, which is read only for a headless layer. scriptAnswers splits the text into
 * lines and parses each with parseLine, which takes words with nextWord and buttons with buttonOf.
 * It queues nothing until every line has parsed.
 */
#include "plugin/face/PluginModule.h"

#include "platform/files/SettingsFile.h"
#include "platform/ui/HeadlessUi.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The four words give their button constants; anything else must be a whole decimal int, so "12"
// gives 12 while "", "12x" or " 12" give nullopt. Dialog and field ids are read with it too.
std::optional<int> buttonOf(std::string_view word) {
    if (word == "ok")
        return ui::ButtonOk;
    if (word == "cancel")
        return ui::ButtonCancel;
    if (word == "yes")
        return ui::ButtonYes;
    if (word == "no")
        return ui::ButtonNo;
    int number = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return number;
}

// The next blank-separated word of `line`, which loses it and the blanks before it.
std::string_view nextWord(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    // With no blank after the word, find returns npos, which is cut to the size: "ok" alone gives
    // end 2 and leaves line empty.
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

struct Answer {
    bool message = false;
    ui::ScriptedDialog dialog;
    int button = ui::ButtonOk;
};

std::optional<Answer> parseLine(std::string_view line) {
    Answer answer;
    const std::string_view kind = nextWord(line);
    if (kind == "message") {
        const auto button = buttonOf(nextWord(line));
        if (!button || !nextWord(line).empty())
            return std::nullopt;
        answer.message = true;
        answer.button = *button;
        return answer;
    }
    if (kind != "dialog")
        return std::nullopt;
    const auto id = buttonOf(nextWord(line));
    const auto button = buttonOf(nextWord(line));
    if (!id || !button)
        return std::nullopt;
    answer.dialog.dialog = *id;
    answer.dialog.button = *button;
    // Whatever follows the two numbers, leading blanks dropped, is one FIELD=TEXT whose text runs
    // to the end of the line: "3=a b=c" gives field 3 and text "a b=c".
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string_view::npos) {
        line.remove_prefix(start);
        const std::size_t equals = line.find('=');
        const auto field =
            equals == std::string_view::npos ? std::nullopt : buttonOf(line.substr(0, equals));
        if (!field)
            return std::nullopt;
        answer.dialog.values.push_back({*field, std::string(line.substr(equals + 1))});
    }
    return answer;
}

// Queued on a headless layer only: with a display, a person answers. Only a regular file of a
// settings file's size is read: a FIFO in its place would hold the host's UI thread.
void queueAnswers(ui::Ui& layer, const std::string& path) {
    if (path.empty() || !layer.headless())
        return;
    std::string text;
    int error = 0;
    if (platform::readSettingsFile(path, platform::kMaxSettingsFileBytes, text, error) ==
        platform::SettingsRead::Read)
        (void)scriptAnswers(layer, text);
    ui::wipe(text);
}

} // namespace

bool scriptAnswers(ui::Ui& target, std::string_view text) {
    auto* headless = dynamic_cast<ui::HeadlessUi*>(&target);
    if (!headless)
        return false;
    std::vector<Answer> answers;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only a '#' in the first column marks a comment: "  #x" reaches parseLine, whose kind
        // "#x" fails the whole text.
        if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#')
            continue;
        std::optional<Answer> answer = parseLine(line);
        if (!answer)
            return false;
        answers.push_back(std::move(*answer));
    }
    // Queued only after every line has parsed, so a bad line anywhere leaves the layer's queue as
    // it was.
    for (Answer& answer : answers) {
        if (answer.message)
            headless->scriptMessage(answer.button);
        else
            headless->scriptDialog(std::move(answer.dialog));
    }
    return true;
}

ui::Ui& pluginUi(const PluginUiRequest& request) {
    // Made once, by the first call's request: a later request for headless gets the layer already
    // made.
    static const std::unique_ptr<ui::Ui> layer =
        ui::makeUi(request.headless ? ui::UiChoice::Headless : ui::UiChoice::Auto);
    // At every call, so a file named by two calls has its answers queued twice.
    queueAnswers(*layer, request.answersFile);
    return *layer;
}

ui::Ui& pluginUi() {
    return pluginUi(PluginUiRequest{});
}

} // namespace Parvix
