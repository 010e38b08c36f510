#pragma once

#include "platform/ui/Ui.h"
#include "plugin/settings/PluginSettings.h"

#include <optional>
#include <string>

namespace Parvix {

// Coordinate Options: which positions the read-out shows, the units of lengths, and the image's
// coordinate system. Run modally over the owner window.
class CMeasurementPrefs {
public:
    static constexpr int kDialogId = 218;
    static constexpr int kDisplayUnits = 227;
    static constexpr int kImageUnits = 228;
    static constexpr int kNative = 254;
    static constexpr int kLatLon = 255;
    static constexpr int kMgrs = 256;
    static constexpr int kPixels = 257;

    CMeasurementPrefs(platform::ui::Ui& ui, platform::ui::WindowId owner)
        : m_ui(ui), m_owner(owner) {}

    // The settings the dialog starts from.
    void setSettings(const MeasureSettings& settings) { m_settings = settings; }
    // The open image's coordinate system (its WKT); null or empty for none.
    void setCoordinateSystem(const char* wkt);

    bool hasCoordinateSystem() const { return m_hasCoordinateSystem; }
    // The system's name, with its EPSG code in brackets when the WKT is exactly that code's.
    const std::string& nameText() const { return m_name; }
    const std::string& unitText() const { return m_unit; }

    // What to write when the person answered OK; none for Cancel. A list left without a choice
    // (a stored unit that names none) keeps what is stored.
    std::optional<MeasureSettingsUpdate> run();

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_owner;
    MeasureSettings m_settings;
    bool m_hasCoordinateSystem = false;
    std::string m_name;
    std::string m_unit = "(Default metres)";
};

} // namespace Parvix
