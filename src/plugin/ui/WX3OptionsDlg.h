#pragma once

#include "platform/ui/Ui.h"
#include "plugin/settings/PluginSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace Parvix {

// The image server's options: transport format, target download size in KB and the quality
// threshold as a slider from 1 (fastest) to 100 (best quality). Run modally over the owner window.
class WX3OptionsDlg {
public:
    static constexpr int kDialogId = 221;
    static constexpr int kSizeField = 232;
    static constexpr int kQualitySlider = 234;
    static constexpr int kTransportList = 248;

    // The dialog shows `settings` as read.
    WX3OptionsDlg(platform::ui::Ui& ui, platform::ui::WindowId owner,
                  const ServerSettings& settings);

    // The threshold in hundredths, rounded: a threshold read back from its stored ten-thousandths
    // may lie just below them.
    int sliderPosition() const { return m_slider; }
    // The size in KB in C notation, as few digits as a float holds ("1.5" for 1536 bytes).
    const std::string& sizeText() const { return m_size; }
    // The transport list's choice: "native" 0, "jpeg" 1, none (-1) for any other text.
    int transportIndex() const { return m_transport; }

    // What to write when the person answered OK; none for Cancel. Only the values the person
    // changed are in it, so what they left stays stored exactly as it was.
    std::optional<ServerSettingsUpdate> run();

    // Why a typed size cannot be taken (not a number, negative, or 2 GB and more); none when it
    // can, with `bytes` set to the size in whole bytes.
    static std::optional<std::string_view> sizeComplaint(std::string_view text,
                                                         std::int32_t& bytes);

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_owner;
    int m_slider = 1;
    std::string m_size;
    int m_transport = -1;
};

} // namespace Parvix
