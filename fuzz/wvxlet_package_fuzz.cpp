// Reads any bytes as a Wvxlet package, through a memory stream and through an over-long window,
// with a band count taken from the first byte. Both reads must agree; no count or length read
// from the input may size memory; a package read whole must write back to bytes that read to the
// same package. The package is then loaded as a schema, and stored as a reply into a small
// streamed image whose local copy, written, must load back to as many entries.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/lock/Encryption.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2PackageWriter.h"
#include "wavix/net/WX2ReplyIntake.h"
#include "wavix/net/WX2Requests.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Parvix;

namespace {

using fuzzing::require;

std::vector<std::uint8_t> contentOf(PXIOStreamInf& stream) {
    const std::int64_t size = streamSize(stream);
    require(size >= 0 && stream.seek(0, PXSeekBegin) == Status::Ok);
    std::vector<std::uint8_t> bytes(std::size_t(size) + 1);
    bytes.resize(stream.read(bytes.data(), std::uint32_t(bytes.size())));
    return bytes;
}

std::vector<std::uint8_t> writtenBytes(const WX2Msg& msg) {
    auto out = newMemoryStream();
    require(out != nullptr);
    require(msg.write(*out, std::uint32_t(-1)));
    return contentOf(*out);
}

// A 64 x 48 image of 2 levels whose every subband is cut into blocks of 8 x 8 with code blocks
// of 4 x 4.
void loadSmallSchema(WX2WvxletDBInfo& db, std::uint32_t bands) {
    WX2Msg schema;
    auto props = std::make_unique<WX2MsgSecImgProps>();
    props->width = 64;
    props->height = 48;
    props->bandCount = bands;
    props->levelCount = 2;
    props->version = {1, 1, 0};
    props->codeBlockSizes.assign(3, {4, 4});
    schema.append(std::move(props));
    for (std::uint32_t i = 0; i < 7; ++i) {
        const auto size = wx2SubbandSize(64, 48, 2, int(i));
        auto grid = std::make_unique<WX2MsgSecSubband>();
        grid->subbandIndex = i;
        for (std::uint64_t at = 0; at < size[0]; at += 8)
            grid->columnWidths.push_back(std::uint32_t(std::min<std::uint64_t>(8, size[0] - at)));
        for (std::uint64_t at = 0; at < size[1]; at += 8)
            grid->rowHeights.push_back(std::uint32_t(std::min<std::uint64_t>(8, size[1] - at)));
        schema.append(std::move(grid));
    }
    require(db.loadSchema(schema) == Status::Ok);
}

void storeAndCopy(const std::uint8_t* data, std::size_t size, std::uint32_t bands) {
    auto reply = fuzzing::memoryStreamOf(data, size);
    if (!reply)
        return;
    Encryption cipher;
    const std::uint8_t key[] = {3, 1, 4, 1, 5, 9, 2, 6};
    cipher.setKey(key, sizeof key);
    WX2BlockCache cache(4096);
    PXIMetadataDatabase metadata;
    auto db = std::make_shared<WX2WvxletDBInfo>(cache, metadata);
    loadSmallSchema(*db, bands);
    std::uint64_t stored = 0;
    if (storeWX2Reply(*reply, *db, cache, cipher, &stored) != Status::Ok)
        return;
    require(stored >= cache.count());
    auto copy = newMemoryStream();
    require(copy != nullptr);
    WX2PackageWriter writer(*db, cipher);
    require(writer.begin() == Status::Ok);
    require(writer.run(*copy) == Status::Ok);
    require(writer.end() == Status::Ok);
    const std::vector<std::uint8_t> bytes = contentOf(*copy);
    auto again = fuzzing::memoryStreamOf(bytes.data(), bytes.size());
    require(again != nullptr);
    WX2BlockCache reloadedCache(4096);
    PXIMetadataDatabase reloadedMetadata;
    auto reloaded = std::make_shared<WX2WvxletDBInfo>(reloadedCache, reloadedMetadata);
    loadSmallSchema(*reloaded, bands);
    require(storeWX2Reply(*again, *reloaded, reloadedCache, cipher, nullptr,
                          WX2PackageSource::localCopy) == Status::Ok);
    require(reloadedCache.count() == cache.count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t bandCount = data[0] % 5;
    ++data;
    --size;
    auto memory = fuzzing::memoryStreamOf(data, size);
    auto window = fuzzing::overlongWindowOf(data, size);
    if (!memory || !window)
        return 0;
    WX2Msg fromMemory(bandCount);
    WX2Msg fromWindow(bandCount);
    const int status = fromMemory.read(*memory);
    require(fromWindow.read(*window) == status);
    require(fromWindow.sections().size() == fromMemory.sections().size());
    storeAndCopy(data, size, bandCount == 0 ? 1 : bandCount);
    if (status != Status::Ok)
        return 0;
    {
        WX2BlockCache cache(64);
        PXIMetadataDatabase metadata;
        auto schema = std::make_shared<WX2WvxletDBInfo>(cache, metadata);
        (void)schema->loadSchema(fromMemory);
    }
    const std::vector<std::uint8_t> first = writtenBytes(fromMemory);
    auto again = fuzzing::memoryStreamOf(first.data(), first.size());
    require(again != nullptr);
    WX2Msg reread(bandCount);
    require(reread.read(*again) == Status::Ok);
    require(writtenBytes(reread) == first);
    return 0;
}
