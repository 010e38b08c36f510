/*
 * setCoordinateSystem derives the shown name and unit from the image's WKT, and setSettings gives
 * the starting choices; both must come before run(). run() builds a modal dialog with four check
 * boxes and two unit lists. On OK it returns an update whose fields are each optional, so a field
 * missing from the result, or a list without a selection, is left as none.
 */
#include "plugin/ui/CMeasurementPrefs.h"

#include "image/georef/PXSpatialReference.h"
#include "platform/ui/Dialog.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXShownText.h"

#include <array>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// Room for any name the WKT holds; what is shown is cut between characters below.
constexpr std::size_t kPrefsNameBuffer = 1024;
// The byte limits for the shown system name and unit; cutUtf8 keeps whole characters within them.
constexpr std::size_t kPrefsNameBytes = 127;
constexpr std::size_t kPrefsUnitBytes = 63;

// The unit lists, in the order of the unit codes.
std::vector<std::string> prefsUnitNames() {
    // A unit's position in this list is taken as its unit code, which is what prefsUnitIndex and
    // prefsChosenUnit rely on.
    constexpr std::array ids{PluginString::UnitFeet, PluginString::UnitImagePixels,
                             PluginString::UnitKilometers, PluginString::UnitMeters,
                             PluginString::UnitMiles};
    std::vector<std::string> names;
    for (const int id : ids)
        names.emplace_back(pluginString(id));
    names.emplace_back("native");
    return names;
}

int prefsUnitIndex(std::uint32_t unit) {
    // Any code above UnitCode::Native gives -1, which leaves the list without a selection.
    return unit <= std::uint32_t(UnitCode::Native) ? int(unit) : -1;
}

std::optional<std::uint32_t> prefsChosenUnit(const ui::DialogResult& result, int id) {
    const ui::DialogField* field = result.field(id);
    // A missing field or no selection gives nullopt.
    if (!field || field->selected < 0)
        return std::nullopt;
    return std::uint32_t(field->selected);
}

std::optional<bool> prefsTicked(const ui::DialogResult& result, int id) {
    const ui::DialogField* field = result.field(id);
    // A present check box reports its state even when it is unchanged.
    return field ? std::optional<bool>(field->checked) : std::nullopt;
}

} // namespace

void CMeasurementPrefs::setCoordinateSystem(const char* wkt) {
    // A null or empty WKT means no system: the name stays empty and the unit shows the
    // default-metres text.
    m_hasCoordinateSystem = wkt && *wkt;
    m_name.clear();
    m_unit = m_hasCoordinateSystem ? "" : "(Default metres)";
    if (!m_hasCoordinateSystem)
        return;
    std::array<char, kPrefsNameBuffer> buffer{};
    // The names are the file's or the server's words.
    if (wktRootName(wkt, buffer.data(), buffer.size()) == 0) {
        m_name = cutUtf8(shownText(buffer.data()), kPrefsNameBytes);
        int code = -1;
        if (exactEpsgFromWkt(wkt, code) == 0 && code >= 1)
            m_name = cutUtf8(cFormat("%s (%d)", m_name.c_str(), code), kPrefsNameBytes);
    }
    // Zeroing the buffer keeps the name's bytes out of the unit read; if that read fails, the unit
    // stays empty.
    buffer.fill(0);
    if (wktUnitName(wkt, buffer.data(), buffer.size()) == 0)
        m_unit = cutUtf8(shownText(buffer.data()), kPrefsUnitBytes);
}

std::optional<MeasureSettingsUpdate> CMeasurementPrefs::run() {
    ui::DialogDescription dialog;
    dialog.id = kDialogId;
    dialog.title = "Coordinate Options";
    std::string system = "Coordinate system: ";
    system.append(m_name);
    std::string nativeUnits = "Native Units: ";
    nativeUnits.append(m_unit);
    dialog.texts = {std::move(system), std::move(nativeUnits)};
    // Latitude and longitude, and MGRS, come from a coordinate system.
    const auto check = [&](int id, const char* label, bool checked, bool enabled) {
        dialog.fields.push_back({.id = id,
                                 .kind = ui::DialogField::Kind::Check,
                                 .label = label,
                                 .checked = checked,
                                 .enabled = enabled});
    };
    check(kLatLon, "&Lat/Lon", m_settings.latLon, m_hasCoordinateSystem);
    check(kMgrs, "&MGRS", m_settings.mgrs, m_hasCoordinateSystem);
    check(kNative, "&Native", m_settings.native, true);
    check(kPixels, "&Pixels", m_settings.pixel, true);
    const std::vector<std::string> units = prefsUnitNames();
    dialog.fields.push_back({.id = kDisplayUnits,
                             .kind = ui::DialogField::Kind::Combo,
                             .label = "&Display Units",
                             .items = units,
                             .selected = prefsUnitIndex(m_settings.displayUnit)});
    dialog.fields.push_back({.id = kImageUnits,
                             .kind = ui::DialogField::Kind::Combo,
                             .label = "&Image Units",
                             .items = units,
                             .selected = prefsUnitIndex(m_settings.imageUnit)});
    dialog.buttons = {{ui::ButtonOk, "OK"}, {ui::ButtonCancel, "Cancel"}};
    const ui::DialogResult result = m_ui.runModal(dialog, m_owner);
    // Cancel, or any close other than OK, writes nothing.
    if (result.button != ui::ButtonOk)
        return std::nullopt;
    return MeasureSettingsUpdate{.displayUnit = prefsChosenUnit(result, kDisplayUnits),
                                 .imageUnit = prefsChosenUnit(result, kImageUnits),
                                 .latLon = prefsTicked(result, kLatLon),
                                 .mgrs = prefsTicked(result, kMgrs),
                                 .native = prefsTicked(result, kNative),
                                 .pixel = prefsTicked(result, kPixels)};
}

} // namespace Parvix
