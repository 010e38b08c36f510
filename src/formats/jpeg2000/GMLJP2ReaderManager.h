#pragma once

#include "formats/jpeg2000/Jpeg2000ReaderManager.h"
#include "image/geo/PXIGeoCoordinates.h"

#include <memory>
#include <optional>
#include <string>

class GDALJP2Metadata;

namespace Parvix {

// The reader manager of JP2 and JPX files that also reads GML-JP2 georeferencing: the
// association labelled "gml.data" is handed to GDAL's JP2 metadata reader. GML geo coordinates
// win over the other boxes' but not over a world file.
class GMLJP2ReaderManager : public Jpeg2000ReaderManager {
public:
    static StageRef<GMLJP2ReaderManager> create();
    ~GMLJP2ReaderManager() override;

    [[nodiscard]] int createReader(int index, bool persistent, float rate,
                                   StageRef<JPCReader>& reader) override;

    // The coverage's geo coordinates, when the file has a GML coverage GDAL understands.
    const std::optional<PXIGeoCoordinates>& gmlGeoCoordinates() const { return m_gml; }

protected:
    GMLJP2ReaderManager();
    // The plain initialisation, then the GML coverage; a coverage that cannot be parsed, or whose
    // texts name a file to open (screenGmlTexts), leaves the image without GML geo coordinates.
    // Status::NoMemory; the memory stream's status.
    [[nodiscard]] int initializeWith(Jpeg2000ReaderSource& source) override;

private:
    // The "gml.data" association in memory, as the only box of a JP2 family target: Status::Ok
    // with no bytes when the file has none.
    [[nodiscard]] int gmlBoxBytes(std::vector<std::uint8_t>& bytes) const;
    // GDAL reads the bytes in place, as an in-memory file.
    [[nodiscard]] int parseCoverage(std::vector<std::uint8_t>& bytes);

    std::unique_ptr<GDALJP2Metadata> m_gdal;
    std::optional<PXIGeoCoordinates> m_gml;
    // The GML text that named a file to open, when one did: the coverage is not parsed.
    std::string m_refusedSystem;
};

} // namespace Parvix
