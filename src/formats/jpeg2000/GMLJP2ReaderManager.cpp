#include "formats/jpeg2000/GMLJP2ReaderManager.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/GmlTextScreen_internal.h"
#include "formats/jpeg2000/J2KCompressedTarget.h"
#include "formats/jpeg2000/JPXBox.h"
#include "image/georef/PXProjFileGuard.h"
#include "image/georef/PXQuietGdalErrors.h"
#include "support/lock/PXLocaleGuard.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdaljp2metadata.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>

namespace Parvix {
namespace {

constexpr std::uint32_t kInitialGmlBytes = 4096;
constexpr float kGmlGrowth = 2.0f;

// A GDAL in-memory file over bytes that stay the caller's, unlinked at the end of the scope.
class VsiMemoryFile {
public:
    explicit VsiMemoryFile(std::vector<std::uint8_t>& bytes) {
        std::snprintf(m_name, sizeof m_name, "/vsimem/tellura-gml-%p",
                      static_cast<void*>(bytes.data()));
        m_file = VSIFileFromMemBuffer(m_name, bytes.data(), vsi_l_offset(bytes.size()), FALSE);
    }
    VsiMemoryFile(const VsiMemoryFile&) = delete;
    VsiMemoryFile& operator=(const VsiMemoryFile&) = delete;
    ~VsiMemoryFile() {
        if (m_file != nullptr)
            (void)VSIFCloseL(m_file);
        (void)VSIUnlink(m_name);
    }
    VSILFILE* file() const { return m_file; }

private:
    char m_name[64] = {};
    VSILFILE* m_file = nullptr;
};

struct CplFree {
    void operator()(char* text) const { CPLFree(text); }
};

} // namespace

StageRef<GMLJP2ReaderManager> GMLJP2ReaderManager::create() {
    return StageRef<GMLJP2ReaderManager>::adopt(new (std::nothrow) GMLJP2ReaderManager);
}

GMLJP2ReaderManager::GMLJP2ReaderManager() = default;
GMLJP2ReaderManager::~GMLJP2ReaderManager() = default;

int GMLJP2ReaderManager::initializeWith(Jpeg2000ReaderSource& source) {
    if (const int status = statusOfVoid([&] { m_gdal = std::make_unique<GDALJP2Metadata>(); }))
        return status;
    if (const int status = Jpeg2000ReaderManager::initializeWith(source))
        return status;
    std::vector<std::uint8_t> bytes;
    if (const int status = gmlBoxBytes(bytes))
        return status;
    if (bytes.empty())
        return Status::Ok;
    return parseCoverage(bytes);
}

int GMLJP2ReaderManager::gmlBoxBytes(std::vector<std::uint8_t>& bytes) const {
    const JPXBoxAssoc* gml = nullptr;
    for (const auto& box : source()->boxes()) {
        if (box->kind() != JPXBox::Assoc)
            continue;
        const auto* assoc = static_cast<const JPXBoxAssoc*>(box.get());
        const std::string* label = assoc->labelText();
        if (label != nullptr && *label == "gml.data") {
            gml = assoc;
            break;
        }
    }
    if (gml == nullptr)
        return Status::Ok;
    PXIODynamicMemStream stream;
    if (const int status = stream.setUp(kInitialGmlBytes, kGmlGrowth))
        return status;
    if (const int status = stream.open())
        return status;
    {
        J2KCompressedTarget target(stream);
        jp2kit::FamilyTarget family;
        if (!family.open(&target))
            return Status::Failure;
        if (const int status = gml->write(&family, nullptr))
            return status;
        family.close();
        (void)target.close();
    }
    const std::int64_t size = stream.tell();
    if (size < 0)
        return stream.lastError();
    if (const int status = stream.seek(0, PXSeekBegin))
        return status;
    if (const int status = statusOfVoid([&] { bytes.resize(std::size_t(size)); }))
        return status;
    if (stream.read(bytes.data(), std::uint32_t(size)) != std::uint32_t(size))
        return stream.lastError();
    return stream.close();
}

int GMLJP2ReaderManager::parseCoverage(std::vector<std::uint8_t>& bytes) {
    return statusOf([&] {
        guardProjFiles();
        // GDAL parses numbers with the process locale; the guard switches this thread only.
        PXLocaleGuard locale;
        if (const int status = locale.set(LC_NUMERIC, "C"))
            return status;
        // A coverage GDAL cannot use leaves the image without GML geo coordinates; that tells.
        const georef::QuietGdalErrors quiet;
        const VsiMemoryFile file(bytes);
        if (file.file() == nullptr)
            return Status::NoMemory;
        // Axis order is left to GDAL's own rules: a URN srsName of a latitude-first system
        // (GDAL writes EPSG:4326 so) is swapped to x, y, and an old-style "EPSG:4326" is read as
        // x, y already. Ignoring the axis orientation would swap the former the wrong way.
        if (!m_gdal->ReadBoxes(file.file()))
            return Status::Ok;
        // GDAL imports the coverage's coordinate system while it parses it.
        for (char** entry = m_gdal->papszGMLMetadata; entry && *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const int screened = screenGmlTexts(equals ? equals + 1 : *entry, m_refusedSystem);
            if (screened == Status::NoMemory)
                return screened;
            if (screened != Status::Ok)
                return Status::Ok;
        }
        if (!m_gdal->ParseGMLCoverageDesc())
            return Status::Ok;
        const double* g = m_gdal->adfGeoTransform;
        PXIGeoCoordinates geo(g[0] + (g[1] + g[2]) / 2.0, g[3] + (g[4] + g[5]) / 2.0, g[1], g[5],
                              g[2], g[4]);
        if (!m_gdal->m_oSRS.IsEmpty()) {
            char* wkt = nullptr;
            (void)m_gdal->m_oSRS.exportToWkt(&wkt);
            const std::unique_ptr<char, CplFree> owned(wkt);
            geo.setWKT(owned.get());
        }
        m_gml = geo;
        return Status::Ok;
    });
}

int GMLJP2ReaderManager::createReader(int index, bool persistent, float rate,
                                      StageRef<JPCReader>& reader) {
    if (const int status = Jpeg2000ReaderManager::createReader(index, persistent, rate, reader))
        return status;
    if (source()->worldFileReader() != nullptr || (!m_gml && m_refusedSystem.empty()))
        return Status::Ok;
    const int status = statusOf([&] {
        if (m_gml)
            return reader->setGeoCoordinates(*m_gml);
        // The refused text goes with the position the other boxes give, so that whoever shows
        // the image can tell why it has no coordinate system; nothing imports it.
        const PXIGeoCoordinates* other = reader->geoCoordinates();
        PXIGeoCoordinates geo = other ? *other : PXIGeoCoordinates();
        geo.setWKT(m_refusedSystem.c_str());
        return reader->setGeoCoordinates(geo);
    });
    if (status != Status::Ok)
        reader.reset();
    return status;
}

} // namespace Parvix
