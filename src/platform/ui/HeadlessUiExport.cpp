#include "platform/ui/FilePrintDevice.h"
#include "platform/ui/HeadlessUi.h"

#include <utility>

namespace Parvix::platform::ui {

namespace {

// The print dialog a scripted user cancelled: no job, and the cancel told apart from a failure.
class HeadlessCancelledPrint final : public PrintDevice {
public:
    // The dialog answers false but reports a cancel, so the caller treats it as a user's choice
    // and not as a failure to report; every later step fails.
    bool runDialog() override { return false; }
    bool dialogCancelled() const override { return true; }
    bool startDocument(const std::string&) override { return false; }
    Size pageSize() const override { return {}; }
    PrintResolution deviceResolution() const override { return {}; }
    PrintResolution screenResolution() const override { return {}; }
    bool startPage() override { return false; }
    bool drawImage(Point, const Picture&) override { return false; }
    bool endPage() override { return false; }
    bool finish() override { return false; }
    void abort() override {}
};

} // namespace

std::optional<SaveFileChoice> HeadlessUi::saveFileDialog(WindowId, std::string_view title,
                                                         const std::vector<FileTypeRow>& rows) {
    std::optional<SaveFileChoice> answer;
    if (m_saveScript.empty()) {
        ++m_unscripted;
    } else {
        answer = std::move(m_saveScript.front());
        m_saveScript.pop_front();
        // With three rows, a scripted row of 3 or -1 is dropped and counted as unscripted; a
        // scripted nullopt passes through as a cancel without being counted.
        if (answer && (answer->row < 0 || std::size_t(answer->row) >= rows.size())) {
            // A row the chooser does not have is no answer a user could give.
            ++m_unscripted;
            answer.reset();
        }
    }
    // Every call is recorded, answered or not, with the answer actually returned rather than the
    // scripted one.
    m_saveRecords.push_back({std::string(title), rows, answer});
    return answer;
}

std::unique_ptr<PrintDevice> HeadlessUi::makePrintDevice(WindowId) {
    // Counts every print dialog, scripted or not.
    ++m_printDialogs;
    std::optional<std::string> target;
    if (m_printScript.empty()) {
        ++m_unscripted;
    } else {
        target = std::move(m_printScript.front());
        m_printScript.pop_front();
    }
    // An empty queue and a scripted nullopt both end here as a cancelled dialog.
    if (!target)
        return std::make_unique<HeadlessCancelledPrint>();
    FilePrintDevice::Options options;
    options.path = std::move(*target);
    return std::make_unique<FilePrintDevice>(std::move(options));
}

} // namespace Parvix::platform::ui
