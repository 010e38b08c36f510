/*
 * Converts stored server settings into dialog values and back. The constructor turns the threshold
 * into a slider position, the byte size into KB text and the transport into a list index. run
 * shows the modal dialog, whose validator refuses any size sizeComplaint rejects. After OK it
 * compares each field with those starting values and reports only the ones that differ.
 */
#include "plugin/ui/WX3OptionsDlg.h"

#include "platform/ui/Dialog.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXCNumberScan.h"
#include "support/util/PXText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The slider counts hundredths of the threshold, so 1 to 100 spans 0.01 to 1.0.
constexpr int kOptionsSliderMin = 1;
constexpr int kOptionsSliderMax = 100;
// The order gives both the list's items and the indexes transportIndex returns.
constexpr std::array<std::string_view, 2> kOptionsTransports{"native", "jpeg"};

bool optionsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

WX3OptionsDlg::WX3OptionsDlg(ui::Ui& ui, ui::WindowId owner, const ServerSettings& settings)
    : m_ui(ui), m_owner(owner) {
    // A stored threshold beyond what the slider spans shows at its nearer end.
    const double hundredths = std::nearbyint(double(settings.qualityThreshold) * 100.0);
    // For example, 0.4999 gives 49.99, which rounds to 50, and 3.0 gives 300, which clamps to 100.
    // A NaN or infinite threshold is not finite and shows at 100.
    m_slider =
        std::isfinite(hundredths)
            ? int(std::clamp(hundredths, double(kOptionsSliderMin), double(kOptionsSliderMax)))
            : kOptionsSliderMax;
    m_size = cFormat("%g", double(settings.targetSize) / 1024.0);
    // A transport matching neither name leaves the index at -1.
    for (std::size_t i = 0; i < kOptionsTransports.size(); ++i)
        if (equalsIgnoringCase(settings.transport, kOptionsTransports[i]))
            m_transport = int(i);
}

std::optional<std::string_view> WX3OptionsDlg::sizeComplaint(std::string_view text,
                                                             std::int32_t& bytes) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    double kilobytes = 0.0;
    const char* end = scanCDouble(first, last, kilobytes);
    // Blanks after the number are allowed, but "12kb" stops at 'k' and counts as not a number.
    while (end && end != last && optionsBlank(*end))
        ++end;
    if (!end || end != last || !std::isfinite(kilobytes))
        return pluginString(PluginString::DownloadSizeNotNumber);
    // "-0" passes this test and is taken as zero bytes.
    if (kilobytes < 0.0)
        return pluginString(PluginString::DownloadSizeNegative);
    // The size travels as a signed 32-bit byte count.
    const double whole = std::trunc(kilobytes * 1024.0);
    if (whole > 2147483647.0)
        return pluginString(PluginString::DownloadSizeTooLarge);
    bytes = std::int32_t(whole);
    return std::nullopt;
}

std::optional<ServerSettingsUpdate> WX3OptionsDlg::run() {
    ui::DialogDescription dialog;
    dialog.id = kDialogId;
    dialog.title = "Corvane Server Options";
    std::vector<std::string> transports(kOptionsTransports.begin(), kOptionsTransports.end());
    dialog.fields.push_back({.id = kTransportList,
                             .kind = ui::DialogField::Kind::Combo,
                             .label = "&Transport Format:",
                             .items = std::move(transports),
                             .selected = m_transport});
    dialog.fields.push_back(
        {.id = kSizeField, .label = "Target &Download Size (KB)", .text = m_size});
    dialog.fields.push_back({.id = kQualitySlider,
                             .kind = ui::DialogField::Kind::Slider,
                             .label = "&Speed/Quality (Fastest to Best Quality)",
                             .minimum = kOptionsSliderMin,
                             .maximum = kOptionsSliderMax,
                             .value = m_slider});
    dialog.buttons = {{ui::ButtonOk, "OK"}, {ui::ButtonCancel, "Cancel"}};
    // The validator returns the complaint text, or none to accept the input. A dialog without a
    // size field is always accepted.
    dialog.validate = [](const std::vector<ui::DialogField>& fields) -> std::optional<std::string> {
        const auto size = std::find_if(fields.begin(), fields.end(),
                                       [](const ui::DialogField& f) { return f.id == kSizeField; });
        std::int32_t bytes = 0;
        if (size == fields.end())
            return std::nullopt;
        const std::optional<std::string_view> complaint = sizeComplaint(size->text, bytes);
        return complaint ? std::optional<std::string>(*complaint) : std::nullopt;
    };
    const ui::DialogResult result = m_ui.runModal(dialog, m_owner);
    if (result.button != ui::ButtonOk)
        return std::nullopt;
    ServerSettingsUpdate update;
    const ui::DialogField* slider = result.field(kQualitySlider);
    // The comparison is on positions, so an untouched slider never rewrites a threshold that is
    // not a whole number of hundredths.
    if (slider && slider->value != m_slider)
        update.qualityThreshold = float(slider->value) / 100.0f;
    const ui::DialogField* size = result.field(kSizeField);
    std::int32_t bytes = 0;
    // The text is compared rather than the value, so "1.50" counts as a change from "1.5". Text
    // that sizeComplaint refuses is skipped.
    if (size && size->text != m_size && !sizeComplaint(size->text, bytes))
        update.targetSize = bytes;
    const ui::DialogField* transport = result.field(kTransportList);
    // A selection of -1 means nothing was chosen. If the stored transport matched no item, any
    // chosen item counts as a change.
    if (transport && transport->selected >= 0 && transport->selected != m_transport)
        update.transport = transport->text;
    return update;
}

} // namespace Parvix
