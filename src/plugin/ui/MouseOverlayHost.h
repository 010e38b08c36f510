#pragma once

#include "plugin/settings/PluginSettings.h"
#include "viewer/view/PXViewTypes.h"

#include <optional>
#include <span>
#include <string>

namespace Parvix {

// What the read-out shows for one pointer position: the pixel and native positions when they
// are to be shown, the latitude/longitude and MGRS texts (empty when not shown), and the
// measured length in a unit code (a negative length: no segments).
struct ReadoutValues {
    std::optional<PXPoint> pixel;
    std::optional<PXPointD> native;
    std::string latLong;
    std::string mgrs;
    double length = -1.0;
    int unit = UnitCode::Meters;
};

// What the read-out and measurement overlay asks of the plug-in it serves (its controller):
// the settings it reads out with, and where the read-out and the measured polyline go.
class MouseOverlayHost {
public:
    // The six read-out settings; a status.
    virtual int readMeasureSettings(MeasureSettings& settings) = 0;
    virtual void updateReadout(const ReadoutValues& values) = 0;
    // Draws the measured polyline (points in the image's own coordinates) over the image.
    virtual void drawSegments(std::span<const PXPointD> points) = 0;

protected:
    MouseOverlayHost() = default;
    MouseOverlayHost(const MouseOverlayHost&) = default;
    MouseOverlayHost& operator=(const MouseOverlayHost&) = default;
    ~MouseOverlayHost() = default;
};

} // namespace Parvix
