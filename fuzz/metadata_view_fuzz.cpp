// Fills a metadata database with image-property entries of any value type, shape and value (as
// a hostile file's record stream could), reads every property through the view into pixels of
// any layout, and writes what was read back through the editor.
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/pixel/PXIPixelLookupTable.h"

#include "FuzzStreams.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Parvix;

namespace {

constexpr int kTags[] = {100, 102, 103, 104, 106, 107, 108, 113, 114, 116, 119, 120,
                         124, 126, 127, 129, 130, 131, 133, 135, 137, 140, 201, 203};
constexpr int kValueTypes[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12};
// Caps the number of values in one entry, the product of its dimensions; three dimensions of 300
// would give 27,000,000 values, so such a shape is dropped before any data is drawn for it.
constexpr std::uint64_t kMaxValues = 4096;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Draws one entry. The count starts at 1, so an entry with no dimensions holds a single value, and
// any dimension of length 0 makes the count 0. Short lengths (0 to 4) are picked half the time so
// that small shapes stay common.
void addEntry(PXIMetadataDatabase& database, FuzzedDataProvider& in) {
    const int tag = in.PickValueInArray(kTags);
    const int valueType = in.PickValueInArray(kValueTypes);
    const int numDimensions = in.ConsumeIntegralInRange(0, 3);
    std::vector<int> dimensions;
    std::uint64_t count = 1;
    for (int i = 0; i < numDimensions; ++i) {
        const int length =
            in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 4) : in.ConsumeIntegralInRange(0, 300);
        dimensions.push_back(length);
        count *= std::uint64_t(length);
    }
    // The entry is skipped rather than shrunk, so the database may end up with fewer entries than
    // were asked for.
    if (count > kMaxValues)
        return;
    std::vector<std::string> texts;
    std::vector<const char*> textPointers;
    std::vector<std::uint8_t> bytes;
    const void* data = nullptr;
    if (valueType == PXMetadataAscii) {
        for (std::uint64_t i = 0; i < count; ++i)
            texts.push_back(in.ConsumeRandomLengthString(64));
        // The pointers are taken only after texts has stopped growing; taking them inside the
        // first loop could leave pointers into strings that a reallocation has since moved.
        for (const std::string& text : texts)
            textPointers.push_back(text.c_str());
        data = textPointers.data();
    } else {
        // When the input runs short, ConsumeBytes returns fewer bytes; the resize pads with zeros
        // so the buffer always holds count times the value size.
        bytes = in.ConsumeBytes<std::uint8_t>(count * metadataValueSize(valueType));
        bytes.resize(count * metadataValueSize(valueType));
        data = bytes.data();
    }
    // An earlier entry with the same tag is removed first, so the newer one takes its place.
    if (database.hasTag(tag))
        (void)database.removeByTag(tag);
    // An entry that the constructor or add refuses with a PXUtilException is simply not added, and
    // the run goes on.
    try {
        (void)database.add(
            PXIMetadataEntry(tag, valueType, data, numDimensions, dimensions.data()));
    } catch (const PXUtilException&) {
    }
}

// Half the time, and only with at least two bands, each band gets its own sample and band 1 gets a
// type of its own, so the pixel mixes sample types.
PXIPixel makePixel(FuzzedDataProvider& in) {
    const PXColorScheme scheme = in.ConsumeIntegral<std::uint32_t>();
    const auto bands = in.ConsumeIntegralInRange<std::uint16_t>(0, 300);
    const PXSampleType type = in.ConsumeIntegralInRange<PXSampleType>(0, 9);
    if (!in.ConsumeBool() || bands < 2)
        return PXIPixel(scheme, bands, type);
    std::vector<PXISample> samples;
    for (std::uint16_t i = 0; i < bands; ++i)
        samples.emplace_back(i, PXChannelBand, i == 1 ? in.ConsumeIntegralInRange(0, 9) : type);
    return PXIPixel(scheme, bands, type, samples.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = fuzzing::bytesThroughOverlongWindow(data, size);
    FuzzedDataProvider in(input.data(), input.size());
    PXIMetadataDatabase database;
    const int entries = in.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < entries; ++i)
        addEntry(database, in);
    PXIPixel pixel = makePixel(in);
    PXIMetadataDatabase copy(database);
    PXIMetadataEditor editor(copy);

    PXIPixel props(pixel);
    // A property read that answers 0 must keep the band count, set a real sample type, and be
    // written back without error.
    if (editor.pixelProperties(props) == 0) {
        require(props.numBands() == pixel.numBands());
        require(props.sampleType() != PXSampleTypeNone);
        require(editor.setPixelProperties(props, in.ConsumeBool()) == 0);
    }
    PXIPixel minimum(pixel), maximum(pixel);
    if (editor.dynamicRange(minimum, maximum) == 0 && minimum.numBands() > 0)
        (void)editor.setDynamicRange(minimum, maximum);
    PXIPixel background(pixel), noData(pixel);
    if (editor.backgroundPixel(background) == 0)
        require(editor.setBackgroundPixel(background) == 0);
    if (editor.noDataPixel(noData) == 0)
        require(editor.setNoDataPixel(noData) == 0);
    std::unique_ptr<PXIPixelLookupTable> table;
    // A read may answer 0 yet leave the table null, so both are checked. A table it does return
    // must have matching entry and table sizes.
    if (editor.lookupTable(pixel, table) == 0 && table) {
        require(table->entriesSizeBytes() == table->tableSizeBytes());
        (void)editor.setLookupTable(*table);
    }
    PXIGeoCoordinates geo;
    bool found = false;
    // Coordinates are written back only when the metadata held them.
    if (geo.readFromMetadata(copy, found) == 0 && found)
        require(geo.writeToMetadata(copy) == 0);
    PXModificationFlags flags = 0;
    if (editor.modifications(flags) == 0)
        require(editor.setModifications(flags) == 0);
    int value = 0;
    (void)editor.intByTag(in.PickValueInArray(kTags), value);
    const char* text = nullptr;
    if (editor.inputName(text) == 0)
        require(editor.setInputName(text) == 0);
    // Whatever the earlier writes left behind, removing every image-property tag must still
    // succeed.
    require(editor.removeImagePropertyTags() == 0);
    return 0;
}
