// Reads hostile classical metadata record streams and walks every entry that results, then copies
// the database: any value the reader keeps must be whole and consistent with its shape.
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = newMemoryStream();
    if (stream == nullptr || size > 0x7FFFFFFF)
        return 0;
    if (size > 0 && stream->write(data, static_cast<std::uint32_t>(size)) != size)
        return 0;
    require(stream->seek(0, PXSeekBegin) == Status::Ok);

    PXIMetadataDatabase database;
    PXIMetadataClassicalReader reader(database, *stream);
    const int status = reader.read();
    require(status == Status::Ok || status == Status::MetadataMalformed);
    require(stream->tell() <= static_cast<std::int64_t>(size));

    for (int i = 0; i < database.count(); ++i) {
        const PXIMetadataEntry* entry = nullptr;
        require(database.entryAt(i, entry) == Status::Ok);
        checkEntry(*entry);
        require(database.hasName(entry->name()));
    }
    const PXIMetadataDatabase copy(database);
    require(copy.count() == database.count());
    return 0;
}
