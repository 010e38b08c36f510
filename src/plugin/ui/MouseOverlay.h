#pragma once

#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/MouseOverlayHost.h"
#include "viewer/view/PXIViewer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIGeoPositionConverter;
class PXIImageStage;

// The plug-in's read-out and measurement over the image: every pointer move hands the controller
// the position as image pixels, native coordinates, latitude/longitude and MGRS, with the length
// of the measured polyline; a left click in measure mode (or with Ctrl in any mode) adds a point
// to the polyline, whose segments the controller draws over the image. UI thread only.
class MouseOverlay final : public PXIViewer::Overlay {
public:
    // Mouse down, drag, hover, enter, leave and paint: the pointer's first move over the image
    // (its entering) already shows where it is.
    static constexpr std::uint32_t kEventMask = 0x13B;

    explicit MouseOverlay(MouseOverlayHost& controller);
    MouseOverlay(const MouseOverlay&) = delete;
    MouseOverlay& operator=(const MouseOverlay&) = delete;
    ~MouseOverlay() override;

    // Takes the stage's spatial reference for the latitude/longitude and MGRS read-out (none
    // when the stage has none or the converter cannot use it), then reloads the settings; the
    // status of reloadSettings, or Status::NoMemory.
    [[nodiscard]] int setImage(const PXIImageStage& stage);
    // The six read-out settings through the controller; its status. A unit code the settings
    // name but this overlay does not know counts as image pixels.
    [[nodiscard]] int reloadSettings();
    // Empties the polyline and asks for a repaint.
    void clearPoints();

    bool onMouseDown(PXPoint point, std::uint32_t flags) override;
    bool onMouseDrag(PXPoint point, std::uint32_t flags) override;
    bool onMouseHover(PXPoint point, std::uint32_t flags) override;
    bool onMouseEnter(PXPoint point, std::uint32_t flags) override;
    // The position's texts go; the measured length stays while its segments are drawn.
    bool onMouseLeave(PXPoint point, std::uint32_t flags) override;
    void onPaint(const IntRect& paintRect) override;

    // The polyline's length in native units; with `project`, in metres along the WGS 84
    // geodesic between each two points, which needs the image's coordinate system. -1 when a
    // point cannot be converted.
    double measuredLength(bool project);
    // The polyline's length in pixels of the image at magnification m.
    double pixelLength(double magnification) const;
    // |angle| as whole degrees, whole minutes and seconds (truncated parts, seconds unrounded).
    static void splitDegrees(double angle, int& degrees, int& minutes, double& seconds);

    const std::vector<PXPointD>& points() const { return m_points; }
    const MeasureSettings& settings() const { return m_settings; }
    bool hasConverter() const { return m_converter != nullptr; }
    bool geographic() const { return m_geographic; }

private:
    struct PositionTexts {
        std::string latLong;
        std::string mgrs;
    };
    PositionTexts positionTexts(PXPointD native);
    // The length shown and its unit code, from the settings and the image's units.
    void lengthForReadout(double& length, int& unit);
    void redraw() const;

    MouseOverlayHost& m_controller;
    std::unique_ptr<PXIGeoPositionConverter> m_converter;
    bool m_geographic = false;
    std::vector<PXPointD> m_points;
    MeasureSettings m_settings{
        UnitCode::ImagePixels, UnitCode::ImagePixels, false, false, false, false};
};

} // namespace Parvix
