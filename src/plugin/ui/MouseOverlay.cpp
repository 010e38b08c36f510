#include "plugin/ui/MouseOverlay.h"

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/stage/PXIImageStage.h"
#include "support/util/PXCFormat.h"
#include "viewer/control/PXIControl.h"
#include "viewer/view/PXMouseFlags.h"

#include <geodesic.h>

#include <cmath>
#include <new>

namespace Parvix {

namespace {

// The read-out texts are cut between characters at this many bytes.
constexpr std::size_t kOverlayTextBytes = 63;

// WGS 84, the datum latitude and longitude are given on.
constexpr double kOverlayWgs84Axis = 6378137.0;
constexpr double kOverlayWgs84Flattening = 1.0 / 298.257223563;

bool overlayKnownUnit(std::uint32_t unit) {
    return unit <= UnitCode::Native;
}

// Metres in one unit of the linear codes; image pixels and native units have none.
double overlayMetresPerUnit(int unit) {
    switch (unit) {
    case UnitCode::Feet:
        return 0.3048;
    case UnitCode::Kilometers:
        return 1000.0;
    case UnitCode::Miles:
        return 1609.344;
    default:
        return 1.0;
    }
}

// The factor taking a length in unit `from` to unit `to`, for the codes feet to miles. Image
// pixels convert as 1.0 either way: a length in pixels has no size on the ground.
double overlayUnitFactor(int from, int to) {
    if (from == UnitCode::ImagePixels || to == UnitCode::ImagePixels)
        return 1.0;
    return overlayMetresPerUnit(from) / overlayMetresPerUnit(to);
}

// "47°37'13.44\"" for |angle|, the seconds rounded to hundredths first so that a value just
// under a whole minute or degree carries into it instead of showing 60 seconds.
std::string overlayDmsText(double angle) {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0;
    MouseOverlay::splitDegrees(angle, degrees, minutes, seconds);
    long long hundredths = std::llround(seconds * 100.0);
    if (hundredths >= 6000) {
        hundredths -= 6000;
        if (++minutes >= 60) {
            minutes -= 60;
            ++degrees;
        }
    }
    return cFormat("%d\u00B0%d'%.2f\"", degrees, minutes, double(hundredths) / 100.0);
}

} // namespace

MouseOverlay::MouseOverlay(MouseOverlayHost& controller)
    : Overlay(kEventMask), m_controller(controller) {}

MouseOverlay::~MouseOverlay() = default;

int MouseOverlay::setImage(const PXIImageStage& stage) {
    m_converter.reset();
    m_geographic = false;
    const PXIGeoCoordinates* geo = stage.geoCoordinates();
    const char* wkt = geo ? geo->wkt() : nullptr;
    if (wkt && *wkt) {
        m_converter.reset(new (std::nothrow) PXIGeoPositionConverter);
        if (!m_converter)
            return Status::NoMemory;
        // A reference the converter cannot use leaves the read-out without latitude/longitude
        // and MGRS; the image still shows.
        if (m_converter->setUp(wkt) != Status::Ok)
            m_converter.reset();
        else
            m_geographic = m_converter->angularUnits() != 0.0;
    }
    return reloadSettings();
}

int MouseOverlay::reloadSettings() {
    MeasureSettings read;
    const int status = m_controller.readMeasureSettings(read);
    // The settings are a file the user may edit: a code past the known units would index past
    // the conversions.
    if (!overlayKnownUnit(read.displayUnit))
        read.displayUnit = UnitCode::ImagePixels;
    if (!overlayKnownUnit(read.imageUnit))
        read.imageUnit = UnitCode::ImagePixels;
    m_settings = read;
    return status;
}

void MouseOverlay::clearPoints() {
    m_points.clear();
    redraw();
}

void MouseOverlay::redraw() const {
    if (PXIViewer* shown = viewer())
        if (PXIControl* control = shown->control())
            (void)control->requestRedraw();
}

bool MouseOverlay::onMouseDown(PXPoint point, std::uint32_t flags) {
    PXIViewer* shown = viewer();
    if (!shown || !(flags & PXMouseLeftButton))
        return false;
    if (!(flags & PXMouseControl) && shown->mouseMode() != PXMouseModeMeasure)
        return false;
    m_points.push_back(shown->windowToGeoPoint(point));
    redraw();
    return false;
}

bool MouseOverlay::onMouseDrag(PXPoint point, std::uint32_t flags) {
    return onMouseHover(point, flags);
}

bool MouseOverlay::onMouseHover(PXPoint point, std::uint32_t) {
    PXIViewer* shown = viewer();
    if (!shown)
        return false;
    ReadoutValues values;
    const PXPointD native = shown->windowToGeoPoint(point);
    if (m_settings.pixel) {
        // The pane names the image's own pixel, the one the native position lies in, whatever
        // the zoom: the view's pixel at magnification m covers image pixels from c / m on.
        const PXPoint atLevel = shown->windowToImagePoint(point);
        const double m = shown->magnification();
        values.pixel = PXPoint{static_cast<int>(std::floor(atLevel.x / m)),
                               static_cast<int>(std::floor(atLevel.y / m))};
    }
    if (m_settings.native)
        values.native = native;
    PositionTexts texts = positionTexts(native);
    values.latLong = std::move(texts.latLong);
    values.mgrs = std::move(texts.mgrs);
    lengthForReadout(values.length, values.unit);
    m_controller.updateReadout(values);
    return false;
}

MouseOverlay::PositionTexts MouseOverlay::positionTexts(PXPointD native) {
    PositionTexts texts;
    if (!m_converter || !(m_settings.latLon || m_settings.mgrs))
        return texts;
    texts.mgrs = "MGRS ";
    double longitude = 0;
    double latitude = 0;
    std::string reference;
    if (m_converter->toMgrs(native.x, native.y, longitude, latitude, reference) != Status::Ok)
        return texts;
    texts.mgrs.append(reference);
    if (m_settings.latLon) {
        std::string text = "Lat/Long ";
        text.append(overlayDmsText(std::abs(latitude)));
        text.push_back(latitude > 0 ? 'N' : 'S');
        text.push_back(' ');
        text.append(overlayDmsText(std::abs(longitude)));
        text.push_back(longitude > 0 ? 'E' : 'W');
        texts.latLong = cutUtf8(std::move(text), kOverlayTextBytes);
    }
    if (!m_settings.mgrs)
        texts.mgrs.clear();
    else
        texts.mgrs = cutUtf8(std::move(texts.mgrs), kOverlayTextBytes);
    return texts;
}

void MouseOverlay::lengthForReadout(double& length, int& unit) {
    int display = int(m_settings.displayUnit);
    int image = int(m_settings.imageUnit);
    if (m_points.empty()) {
        length = -1.0;
        unit = display;
        return;
    }
    if (image == UnitCode::Native && !m_converter)
        display = UnitCode::ImagePixels;
    if (display == UnitCode::ImagePixels) {
        length = pixelLength(1.0);
        unit = UnitCode::ImagePixels;
        return;
    }
    // With a coordinate system the length is measured along the ellipsoid: a projection's grid
    // stretches the ground by its scale, which grows away from the lines where it is true (a
    // four-thousandth at a UTM zone's centre, twice at 60 degrees in Web Mercator). The geodesic
    // is in metres whatever unit the image's settings name; native units, when the settings take
    // the image's own, show it in a projected image's unit.
    length = measuredLength(m_converter != nullptr);
    if (m_converter) {
        if (display == UnitCode::Native && image == UnitCode::Native && !m_geographic &&
            m_converter->linearUnits() > 0) {
            if (length >= 0)
                length /= m_converter->linearUnits();
            unit = display;
            return;
        }
        image = UnitCode::Meters;
    }
    // Native units that measure no length (a geographic image's degrees, an image unit the
    // settings name instead) show metres.
    if (display == UnitCode::Native)
        display = UnitCode::Meters;
    if (length >= 0)
        length *= overlayUnitFactor(image, display);
    unit = display;
}

bool MouseOverlay::onMouseEnter(PXPoint point, std::uint32_t flags) {
    return onMouseHover(point, flags);
}

bool MouseOverlay::onMouseLeave(PXPoint, std::uint32_t) {
    ReadoutValues values;
    values.length = -1.0;
    values.unit = UnitCode::Meters;
    if (!m_points.empty())
        lengthForReadout(values.length, values.unit);
    m_controller.updateReadout(values);
    return false;
}

void MouseOverlay::onPaint(const IntRect&) {
    if (!m_points.empty())
        m_controller.drawSegments(m_points);
}

double MouseOverlay::measuredLength(bool project) {
    double total = 0;
    if (!project) {
        for (std::size_t i = 1; i < m_points.size(); ++i)
            total +=
                std::hypot(m_points[i].x - m_points[i - 1].x, m_points[i].y - m_points[i - 1].y);
        return total;
    }
    if (!m_converter)
        return -1.0;
    geod_geodesic earth{};
    geod_init(&earth, kOverlayWgs84Axis, kOverlayWgs84Flattening);
    double lastLongitude = 0;
    double lastLatitude = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        double longitude = 0;
        double latitude = 0;
        std::string unused;
        if (m_converter->toMgrs(m_points[i].x, m_points[i].y, longitude, latitude, unused) !=
            Status::Ok)
            return -1.0;
        if (i > 0) {
            double metres = 0;
            geod_inverse(&earth, lastLatitude, lastLongitude, latitude, longitude, &metres, nullptr,
                         nullptr);
            total += metres;
        }
        lastLongitude = longitude;
        lastLatitude = latitude;
    }
    return total;
}

double MouseOverlay::pixelLength(double magnification) const {
    const PXIViewer* shown = viewer();
    const PXIGeoCoordinates* geo = shown ? shown->geoCoordinates() : nullptr;
    if (!geo)
        return -1.0;
    double total = 0;
    double lastColumn = 0;
    double lastRow = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        double column = 0;
        double row = 0;
        if (geo->geoToPixel(m_points[i].x, m_points[i].y, magnification, column, row) != Status::Ok)
            return -1.0;
        if (i > 0)
            total += std::hypot(column - lastColumn, row - lastRow);
        lastColumn = column;
        lastRow = row;
    }
    return total;
}

void MouseOverlay::splitDegrees(double angle, int& degrees, int& minutes, double& seconds) {
    const double value = std::abs(angle);
    // Past the range of the parts there is nothing sensible to show.
    if (!(value < 2147483647.0)) {
        degrees = 0;
        minutes = 0;
        seconds = 0;
        return;
    }
    degrees = int(value);
    const double a = (value - degrees) * 60.0;
    minutes = int(a);
    seconds = (a - minutes) * 60.0;
}

} // namespace Parvix
