// Reads hostile classical metadata record streams and walks every entry that results, then copies
// the database: any value the reader keeps must be whole and consistent with its shape.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace Parvix;

namespace {

using fuzzing::require;

void checkEntry(const PXIMetadataEntry& entry) {
    int numDimensions = 0;
    const int* dimensions = nullptr;
    const void* data = entry.arrayData(numDimensions, dimensions);
    require(numDimensions >= 1 && numDimensions <= 10);
    std::size_t count = 1;
    for (int i = 0; i < numDimensions; ++i) {
        require(dimensions[i] >= 0);
        count *= static_cast<std::size_t>(dimensions[i]);
    }
    require(entry.dataSize() == count * metadataValueSize(entry.valueType()));
    if (count == 0)
        return;
    require(data != nullptr);
    if (entry.valueType() == PXMetadataAscii) {
        const auto* texts = static_cast<const char* const*>(data);
        for (std::size_t i = 0; i < count; ++i)
            static_cast<void>(std::strlen(texts[i]));
        return;
    }
    // Touch every byte so that a short block shows up under the sanitizers.
    const auto* bytes = static_cast<const unsigned char*>(data);
    unsigned sum = 0;
    for (std::size_t i = 0; i < entry.dataSize(); ++i)
        sum += bytes[i];
    static_cast<void>(sum);
}

} // namespace

namespace {

// Reads the stream into a database and checks what came out; answers the status and the count.
std::pair<int, int> readAndCheck(PXIOStreamInf& stream, std::size_t size) {
    PXIMetadataDatabase database;
    PXIMetadataClassicalReader reader(database, stream);
    const int status = reader.read();
    require(status == Status::Ok || status == Status::MetadataMalformed);
    require(stream.tell() <= static_cast<std::int64_t>(size));

    for (int i = 0; i < database.count(); ++i) {
        const PXIMetadataEntry* entry = nullptr;
        require(database.entryAt(i, entry) == Status::Ok);
        checkEntry(*entry);
        require(database.hasName(entry->name()));
    }
    const PXIMetadataDatabase copy(database);
    require(copy.count() == database.count());
    return {status, database.count()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = fuzzing::memoryStreamOf(data, size);
    auto window = fuzzing::overlongWindowOf(data, size);
    if (!stream || !window)
        return 0;
    require(readAndCheck(*stream, size) == readAndCheck(*window, size));
    return 0;
}
