/*
 * Turns the image's metadata into one text for the Metadata page. A copy of the stage's database,
 * or an empty one, receives the image's own properties. For a WX4 reader with per-band compression
 * it also receives an entry of per-band ratios. metadataText then writes each entry's name
 * followed by its values, one line for each row of the first dimension. A failure to make the
 * database leaves the page empty.
 */
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/ImagePropPages_internal.h"

#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/stage/PXIImageStage.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXShownText.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/reader/WavixImageReader.h"

#include <cstring>
#include <new>

namespace Parvix {

namespace ui = platform::ui;

namespace {

constexpr PXModificationFlags kMetadataPageCompressedPerBand = 0x8000;

// memcpy reads the index-th T without needing the bytes to be aligned for it.
template <class T>
T metadataPageValue(const char* values, std::size_t index) {
    T value{};
    std::memcpy(&value, values + index * sizeof(T), sizeof(T));
    return value;
}

std::string metadataPageFormat(int type, const void* data, std::size_t index) {
    const auto* bytes = static_cast<const char*>(data);
    switch (type) {
    case PXMetadataUInt8:
        return cFormat("%u", unsigned(metadataPageValue<std::uint8_t>(bytes, index)));
    case PXMetadataUInt16:
        return cFormat("%u", unsigned(metadataPageValue<std::uint16_t>(bytes, index)));
    case PXMetadataUInt32:
        return cFormat("%u", unsigned(metadataPageValue<std::uint32_t>(bytes, index)));
    case PXMetadataInt8:
        return cFormat("%d", int(metadataPageValue<std::int8_t>(bytes, index)));
    case PXMetadataInt16:
        return cFormat("%d", int(metadataPageValue<std::int16_t>(bytes, index)));
    case PXMetadataInt32:
        return cFormat("%d", int(metadataPageValue<std::int32_t>(bytes, index)));
    case PXMetadataFloat32:
        return cFormat("%f", double(metadataPageValue<float>(bytes, index)));
    case PXMetadataFloat64:
        return cFormat("%f", metadataPageValue<double>(bytes, index));
    // ASCII values are an array of C-string pointers, not packed bytes, so the index picks a
    // pointer. A null pointer prints as empty.
    case PXMetadataAscii: {
        const char* text = static_cast<const char* const*>(data)[index];
        return text ? shownText(text) : "";
    }
    default:
        return {};
    }
}

// The image's metadata with its own properties and, for a WX4 image compressed band by band,
// the ratio of each band.
int metadataPageDatabase(PXIImageStage& stage, std::unique_ptr<PXIMetadataDatabase>& out) {
    try {
        // A PXUtilException from the copy gives its status. The nothrow new gives null when memory
        // runs out, which is checked below.
        out.reset(stage.metadata() ? new (std::nothrow) PXIMetadataDatabase(*stage.metadata())
                                   : new (std::nothrow) PXIMetadataDatabase);
    } catch (const PXUtilException& e) {
        return e.status();
    }
    if (!out)
        return Status::NoMemory;
    PXIMetadataEditor editor(*out);
    (void)editor.setImageProperties(stage);
    PXModificationFlags flags = 0;
    // The per-band ratios are added only when the modification flags can be read and include the
    // per-band compression flag.
    if (editor.modifications(flags) != 0 || (flags & kMetadataPageCompressedPerBand) == 0)
        return Status::Ok;
    auto* wavix = dynamic_cast<WavixImageReader*>(&stage);
    // Only a Wavix reader with a WX4 reader inside supplies ratios. Any other stage, or an empty
    // list, leaves the database as it is.
    WX4SingleImageReader* wx4 = wavix ? wavix->wx4Reader() : nullptr;
    std::vector<double> ratios;
    if (wx4 && wx4->perBandCompressionRatios(true, ratios) == 0 && !ratios.empty())
        (void)editor.setFloat64VectorByName("IMAGE::ACTUAL_PERBAND_COMPRESSIONRATIOS",
                                            ratios.data(), int(ratios.size()));
    return Status::Ok;
}

} // namespace

std::string metadataText(const PXIMetadataDatabase& database) {
    std::string text;
    for (int i = 0; i < database.count(); ++i) {
        const PXIMetadataEntry* entry = nullptr;
        if (database.entryAt(i, entry) != 0 || !entry)
            continue;
        // Names and texts are the file's or the server's: shown, they break no line of the page.
        text.append(shownText(entry->name())).append("\n");
        int dimensionCount = 0;
        const int* dimensions = nullptr;
        const void* data = entry->arrayData(dimensionCount, dimensions);
        if (!data || dimensionCount < 1)
            continue;
        // Every dimension after the first belongs to a row, so no value is left out.
        std::size_t perRow = 1;
        // Example: dimensions {2, 3, 4} give 2 rows of 12 values each, 24 values in all.
        for (int d = 1; d < dimensionCount; ++d)
            perRow *= std::size_t(dimensions[d]);
        std::size_t index = 0;
        // index carries across rows, so the values are read as one flat array in row order.
        for (int row = 0; row < dimensions[0]; ++row) {
            for (std::size_t v = 0; v < perRow; ++v, ++index)
                text.append("   ").append(metadataPageFormat(entry->valueType(), data, index));
            text.append("\n");
        }
    }
    return text;
}

std::vector<ui::SheetField> metadataPage(PXIImageStage& stage) {
    std::unique_ptr<PXIMetadataDatabase> database;
    std::string text;
    if (metadataPageDatabase(stage, database) == Status::Ok)
        text = metadataText(*database);
    return {{.id = ImagePropField::MetadataText,
             .kind = ui::SheetField::Kind::TextView,
             .text = std::move(text)}};
}

} // namespace Parvix
