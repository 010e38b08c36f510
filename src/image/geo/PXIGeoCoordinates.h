#pragma once

#include <optional>
#include <string>

namespace Parvix {

class PXAtomicFileReplace;
class PXFilePath;
class PXIOStreamInf;
class PXIMetadataDatabase;
class PXISceneRect;

// The georeferencing of an image: the affine map of a world file from pixel positions to map
// positions, and an optional spatial reference in WKT (never parsed here). x and y are the map
// position of the centre of pixel (0, 0): no half-pixel shift in either direction.
//   map x = (xResolution * column + xRotation * row) / m + x
//   map y = (yRotation * column + yResolution * row) / m + y
class PXIGeoCoordinates {
public:
    PXIGeoCoordinates() = default;
    PXIGeoCoordinates(double x, double y, double xResolution, double yResolution, double xRotation,
                      double yRotation, const char* wkt = nullptr);

    double x() const { return m_x; }
    double y() const { return m_y; }
    double xResolution() const { return m_xResolution; }
    double yResolution() const { return m_yResolution; }
    double xRotation() const { return m_xRotation; }
    double yRotation() const { return m_yRotation; }
    // The WKT text or null; owned by this object.
    const char* wkt() const { return m_wkt ? m_wkt->c_str() : nullptr; }

    void setX(double v) { m_x = v; }
    void setY(double v) { m_y = v; }
    void setXResolution(double v) { m_xResolution = v; }
    void setYResolution(double v) { m_yResolution = v; }
    void setXRotation(double v) { m_xRotation = v; }
    void setYRotation(double v) { m_yRotation = v; }
    void setValues(double x, double y, double xResolution, double yResolution, double xRotation,
                   double yRotation);
    // Keeps a copy (null keeps none). Throws PXUtilException(Status::NoMemory) without memory,
    // holding no WKT.
    void setWKT(const char* wkt);

    // Column and row are pixels at magnification m. Always 0.
    int pixelToGeo(double column, double row, double m, double& mapX, double& mapY) const;
    // The inverse; Status::Failure and outputs untouched when the map cannot be inverted
    // (determinant 0).
    [[nodiscard]] int geoToPixel(double mapX, double mapY, double m, double& column,
                                 double& row) const;
    // The georeferencing of the scene taken as an image of its own, centring each pixel where
    // it was taken: below magnification 1 on the full-resolution pixel at its corner, above it
    // on its part of the full pixel it repeats.
    PXIGeoCoordinates forScene(const PXISceneRect& scene) const;

    // Through the metadata view and editor (PXIGeoCoordinatesMetadata.cpp keeps this type free
    // of them). A system the metadata gives in another form than WKT (PROJJSON, a PROJ string)
    // is read as WKT (wktOfImageSystem). Absent tags (Status::MetadataNotFound) give found =
    // false and 0; any other failure is passed on with this object and found left as they were.
    [[nodiscard]] int readFromMetadata(const PXIMetadataDatabase& database, bool& found);
    [[nodiscard]] int writeToMetadata(PXIMetadataDatabase& database) const;

    // World files: six numbers A, D, B, E, C, F (xResolution, yRotation, xRotation,
    // yResolution, x, y), read and written in the "C" notation whatever the user's locale.
    // Parses the stream from its position, as "%lf" six times reads it, reading only the first
    // few kilobytes (whatever follows the sixth number is ignored); the WKT is kept.
    // Status::WorldFileNotRead when those bytes do not hold six numbers, for a stream of unknown
    // size, or a read short of the size without an error of the stream's own (else that error);
    // Status::NoMemory without memory. On failure the object is unchanged.
    [[nodiscard]] int readWorldFile(PXIOStreamInf& stream);
    // The world file of the image at `path` (replaceExtension) or the file at `path` itself.
    // A missing file is 0 with found false; Status::WorldFileNotRead when an existing one cannot
    // be opened; what stands there when it is no regular file (Status::FileIsFifo, say), found
    // false, without waiting on a FIFO or reading a device.
    [[nodiscard]] int readWorldFileFor(const PXFilePath& path, bool replaceExtension, bool& found);
    // Writes the six numbers with fifteen decimals each, next to the image at `path`
    // (replaceExtension) or at `path` itself. An existing file is replaced only once the new
    // one is complete. Status::WorldFileNotWritten when it cannot be written.
    [[nodiscard]] int writeWorldFile(const PXFilePath& path, bool replaceExtension) const;
    // writeWorldFile up to its last step: the new file is complete and closed in `replacement`,
    // whose commit puts it in place, so that a caller can commit it together with the file it
    // belongs to. On failure (Status::WorldFileNotWritten, or Status::NoMemory) nothing is left
    // in progress.
    [[nodiscard]] int prepareWorldFile(const PXFilePath& path, bool replaceExtension,
                                       PXAtomicFileReplace& replacement) const;

    friend bool operator==(const PXIGeoCoordinates&, const PXIGeoCoordinates&) = default;

private:
    double m_x = 0;
    double m_y = 0;
    double m_xResolution = 1.0;
    double m_yResolution = -1.0;
    double m_xRotation = 0;
    double m_yRotation = 0;
    std::optional<std::string> m_wkt;
};

} // namespace Parvix
