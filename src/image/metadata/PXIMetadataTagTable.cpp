/*
 * Keeps one constant table that pairs each numeric metadata tag with a name and a label for
 * people, and offers it two ways: the whole table as a read-only span, and a search from tag to
 * name. Both read the same array of static storage, so the span and every returned name stay valid
 * for the whole run of the program. The search walks the rows in array order and stops at the
 * first match. The table is not sorted by tag, so it cannot be searched by bisection.
 */
#include "image/metadata/PXIMetadataTagTable.h"

#include <array>

namespace Parvix {

namespace {

// The declared size must equal the number of rows written. More rows fail to compile. Fewer rows
// leave the trailing rows value-initialised, with tag 0 and null texts, and a search for tag 0
// never reaches them because the first row already holds 0. The rows run in blocks by hundreds,
// but tags 1 and 10000 come last, out of numeric order. Tag 135 has an empty label. All 95 tags
// are distinct, so the first matching row is also the only one.
constexpr std::array<PXIMetadataTagInfo, 95> kTagTable = {{
    {0, "(invalid)", "(invalid)"},
    {2, "TEST::TestScalar", "Test scalar"},
    {3, "TEST::TestVector", "Test vector"},
    {4, "TEST::TestArray", "Test array"},
    {10, "IMAGE::SOM", "Start of Metadata"},
    {11, "IMAGE::EOM", "End of Metadata"},
    {100, "IMAGE::INPUT_FORMAT", "Input format"},
    {101, "IMAGE::CREATION_DATE", "Creation date"},
    {102, "IMAGE::INPUT_NAME", "Original file name"},
    {103, "IMAGE::NO_DATA_VALUE", "NODATA pixel value"},
    {104, "IMAGE::INPUT_LUT", "Color lookup-table (LUT)"},
    {105, "IMAGE::NO_DITHER", "Dithering disabled"},
    {106, "IMAGE::INPUT_FILE_SIZE", "Original file size (bytes)"},
    {107, "IMAGE::DYNAMIC_RANGE_WINDOW", "Dynamic range window size"},
    {108, "IMAGE::DYNAMIC_RANGE_LEVEL", "Dynamic range level value"},
    {109, "IMAGE::TARGET_COMPRESSION_RATIO", "Compression ratio"},
    {110, "IMAGE::COMPRESSION_WEIGHT", "Compression weight parameter value"},
    {111, "IMAGE::COMPRESSION_KWEIGHT", "Compression K-weight parameter value"},
    {112, "IMAGE::COMPRESSION_GAMMA", "Compression gamma parameter value"},
    {113, "IMAGE::WIDTH", "Image width (pixels)"},
    {114, "IMAGE::HEIGHT", "Image height (pixels)"},
    {115, "IMAGE::COMPRESSION_BLOCK_SIZE", "Compression block size parameter value"},
    {116, "IMAGE::COLOR_SCHEME", "Image colorspace"},
    {117, "IMAGE::COMPRESSION_NLEV", "Number of zoom levels"},
    {118, "IMAGE::COMPRESSION_VERSION", "Compression version"},
    {119, "IMAGE::DEFAULT_DATA_VALUE", "Background pixel value"},
    {120, "IMAGE::TRANSPARENT_DATA_VALUE", "Transparent pixel value"},
    {121, "IMAGE::FILE_IS_LOCKED", "Image encryption enabled"},
    {122, "IMAGE::KEY", "Image encryption key"},
    {123, "IMAGE::SIGNATURE", "Image encryption signature"},
    {124, "IMAGE::XY_ORIGIN", "Geographic (x,y)-origin"},
    {125, "IMAGE::Z_ORIGIN", "Geographic z-origin"},
    {126, "IMAGE::X_RESOLUTION", "Geographic x-resolution"},
    {127, "IMAGE::Y_RESOLUTION", "Geographic y-resolution"},
    {128, "IMAGE::Z_RESOLUTION", "Geographic z-resolution"},
    {129, "IMAGE::X_ROTATION", "Geographic x-rotation parameter"},
    {130, "IMAGE::BITS_PER_SAMPLE", "Bits per sample"},
    {131, "IMAGE::HORIZONTAL_UNITS", "Geographic x-axis units"},
    {132, "IMAGE::VERTICAL_UNITS", "Geographic y-axis units"},
    {133, "IMAGE::DATA_TYPE", "Image data type"},
    {134, "IMAGE::Z_UNITS", "Geographic z-axis units"},
    {135, "IMAGE::Y_ROTATION", ""},
    {137, "IMAGE::WKT", "Geographic Well-Known Text (WKT) string"},
    {138, "IMAGE::ENCODING_APPLICATION", "Encoding application name"},
    {139, "IMAGE::PXI_ESDK_VERSION", "Encoding SDK version"},
    {140, "IMAGE::MODIFICATIONS", "Encoding modifications undergone by this file"},
    {141, "IMAGE::ENCODING_COMMENT", "Comment on the encoding context of this file"},
    {142, "IMAGE::FORMAT", "Legible representation of this file's format"},
    {200, "GEO::PCSCitationGeoKey", "PCSCitationGeoKey"},
    {201, "GEO::HORIZONTAL_DATUM", "Horizontal datum"},
    {202, "GEO::ModelTypeGeoKey", "ModelTypeGeoKey"},
    {203, "GEO::ProjectedCSTypeGeoKey", "ProjectedCSTypeGeoKey"},
    {204, "GEO::HORIZONTAL_COORDSYSTEMZONE", "Horizontal coordinate system zone"},
    {300, "USGS::QUADCOMMENT:", "Comment"},
    {301, "USGS::QUADRECT:", "QuadRect"},
    {400, "IMG::CLASSNAME:", "Class name"},
    {401, "IMG::HORIZONTAL_UNITS", "Horizontal units"},
    {402, "IMG::TIME_STAMP", "Time stamp"},
    {403, "IMG::PROJECTION:NAME", "Projection name"},
    {404, "IMG::PROJECTION:TYPE", "Projection type"},
    {405, "IMG::PROJECTION:PARAMETERS", "Projection parameters"},
    {406, "IMG::SPHEROID:NAME", "Spheroid name"},
    {407, "IMG::BYTE_ORDER", "Byte order"},
    {408, "IMG::SPHEROID:SEMI_MAJOR_AXIS", "Semi-major axis value"},
    {409, "IMG::SPHEROID:SEMI_MINOR_AXIS", "Semi-minor axis value"},
    {410, "IMG::SPHEROID:ECCENTRICITY_SQUARED", "Eccentricity squared value"},
    {411, "IMG::SPHEROID:RADIUS", "Spheroid radius"},
    {412, "IMG::STATISTICS:MEAN", "Statistical pixel mean value"},
    {413, "IMG::STATISTICS:MEDIAN", "Statistical pixel median value"},
    {414, "IMG::STATISTICS:MODE", "Statistical pixel mode value"},
    {415, "IMG::STATISTICS:STDDEV", "Statistical pixel standard deviation"},
    {416, "IMG::PROJECTION:NUMBER", "Projection number"},
    {417, "IMG::PROJECTION:ZONE", "Projection zone"},
    {500, "ICC::Profile", "ICC profile"},
    {501, "PShop::ImageResources", "Photoshop resource values"},
    {600, "USER::COMPANY_NAME", "Company name"},
    {601, "USER::COPYRIGHT", "Copyright date"},
    {602, "USER::CREDIT", "Credit"},
    {603, "USER::SUMMARY", "Summary"},
    {604, "USER::KEYWORDS", "Keywords"},
    {605, "USER::COMMENTS", "Comments"},
    {606, "USER::IMAGE_ID", "Image ID"},
    {607, "USER::IMAGING_DATE", "Imaging date"},
    {608, "USER::IMAGING_TIME", "Imaging time"},
    {609, "USER::SOURCE_DEVICE", "Source device"},
    {610, "USER::SCAN_INFO", "Scan information"},
    {611, "USER::GEOGRAPHIC_LOCATION", "Geographic location"},
    {700, "ASCII::COMMENT", "Comment"},
    {800, "GDAL::COORDINATE_SYSTEM", "GDAL coordinate system"},
    {900, "IMAGE::STATISTICS:MIN", "Statistical pixel minimum value"},
    {901, "IMAGE::STATISTICS:MAX", "Statistical pixel maximum value"},
    {902, "IMAGE::STATISTICS:MEAN", "Statistical pixel mean value"},
    {903, "IMAGE::STATISTICS:STANDARD_DEVIATION", "Statistical pixel standard deviation"},
    {1, "", ""},
    {10000, "", ""},
}};

} // namespace

// The span covers all 95 rows, including the row for tag 0 and the two trailing rows. A caller
// that lists tags through it sees those rows too.
std::span<const PXIMetadataTagInfo> metadataTagTable() {
    return kTagTable;
}

const char* metadataTagName(int tag) {
    // This is a linear scan. The int argument is compared with each row's 32-bit tag: tag 113, for
    // example, sits at index 19 and is found after 20 comparisons.
    for (const PXIMetadataTagInfo& row : kTagTable) {
        if (row.tag == tag)
            return row.name;
    }
    // A tag with no row, such as 5 or 136 (the table jumps from 135 to 137), ends here after all
    // 95 comparisons. Callers must test for null before using the name.
    return nullptr;
}

} // namespace Parvix
