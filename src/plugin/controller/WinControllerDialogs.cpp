/*
 * Runs the controller's modal dialogs. Each settings dialog is first filled from settings read
 * from storage. Only a non-empty result from the dialog's run is written back, and that write's
 * status is returned.
 */
#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "plugin/ui/AboutDlg.h"
#include "plugin/ui/CMeasurementPrefs.h"
#include "plugin/ui/WX3OptionsDlg.h"

namespace Parvix {

int WinController::showAbout() {
    AboutDlg(m_ui, ownerWindow(), lastStatus()).run();
    return Status::Ok;
}

int WinController::showServerOptions() {
    ServerSettings settings;
    // A nonzero read status is returned before any dialog shows.
    if (const int status = readServerSettings(settings))
        return status;
    const std::optional<ServerSettingsUpdate> update =
        WX3OptionsDlg(m_ui, ownerWindow(), settings).run();
    return update ? writeServerSettings(*update) : Status::Ok;
}

int WinController::showCoordinateOptions() {
    MeasureSettings settings;
    if (const int status = readMeasureSettings(settings))
        return status;
    CMeasurementPrefs dialog(m_ui, ownerWindow());
    dialog.setSettings(settings);
    const PXIGeoCoordinates* geo = viewer() ? viewer()->geoCoordinates() : nullptr;
    // With no viewer, or no geographic coordinates, the dialog gets a null coordinate system.
    dialog.setCoordinateSystem(geo ? geo->wkt() : nullptr);
    const std::optional<MeasureSettingsUpdate> update = dialog.run();
    return update ? writeMeasureSettings(*update) : Status::Ok;
}

} // namespace Parvix
