#include "image/stage/PXIGeoImageReader.h"

#include "core/PXSideFileStatus.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"

#include <optional>

namespace Parvix {

namespace {

// A copy of the reader's geo coordinates (the defaults when it has none) that `read` fills;
// set on the reader when `read` succeeds and finds something.
template <class Read>
int readOverCopy(PXIGeoImageReader& reader, bool& found, Read read) {
    std::optional<PXIGeoCoordinates> copy;
    try {
        const PXIGeoCoordinates* current = reader.geoCoordinates();
        copy.emplace(current ? *current : PXIGeoCoordinates());
    } catch (const PXUtilException& e) {
        return e.status();
    }
    if (const int status = read(*copy))
        return status;
    return found ? reader.setGeoCoordinates(*copy) : Status::Ok;
}

} // namespace

int PXIGeoImageReader::initialize(bool useWorldFile) {
    m_useWorldFile = useWorldFile;
    return initFromImage(nullptr);
}

int PXIGeoImageReader::readWorldFileStream(PXIOStreamInf& stream, bool& found, bool onlyIfEnabled) {
    found = false;
    if (onlyIfEnabled && !m_useWorldFile)
        return Status::Ok;
    return readOverCopy(*this, found, [&](PXIGeoCoordinates& geo) {
        const int status = geo.readWorldFile(stream);
        found = status == Status::Ok;
        return status;
    });
}

int PXIGeoImageReader::readSiblingWorldFile(const PXFilePath& imagePath, bool& found,
                                            bool onlyIfEnabled) {
    found = false;
    if (onlyIfEnabled && !m_useWorldFile)
        return Status::Ok;
    const int status = readOverCopy(*this, found, [&](PXIGeoCoordinates& geo) {
        return geo.readWorldFileFor(imagePath, true, found);
    });
    // One left out was not found: the image stands where it would without one.
    if (Status::isLeftOutSideFile(status))
        found = false;
    return leaveOutSideFile(status);
}

} // namespace Parvix
