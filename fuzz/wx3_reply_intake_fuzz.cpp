// Takes hostile replies into a client plane store: the first bytes give the image, a request
// body follows (its length in one byte), the rest is the reply's records. Whatever the intake
// answers, the store must then answer coverage, request runs and record copies consistently.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3ClientPlaneStoreClient.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3Varint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Parvix;

namespace {

using fuzzing::require;

// The lead bytes: six shape the image, one caps the request body's length, one sets the store's
// entry count. Shorter inputs are skipped before anything is built.
constexpr std::size_t kLead = 8;

void checkStore(WX3ClientPlaneStore& store, const WX3ImageInfo& info) {
    // The rectangle is inclusive, so it ends at width - 1. With the width the lead gives (1 to
    // 1021), x1 runs from 0 to 1020.
    const IntRect all{0, 0, std::int32_t(info.width) - 1, std::int32_t(info.height) - 1};
    // Levels 0 through levelCount are asked, inclusive. Level 0 asks for the whole image and each
    // coarser level for its origin pixel alone.
    for (int level = 0; level <= info.levelCount; ++level) {
        const IntRect rect = level == 0 ? all : IntRect{0, 0, 0, 0};
        WX3Coverage coverage;
        if (store.coverage(rect, level, coverage) == Status::Ok)
            require(coverage.presentCount <= coverage.headerCount &&
                    coverage.presentBytes <= coverage.headerBytes);
        // The writer is made fresh for each level, so one level's runs never sit in front of
        // another's.
        WX3RequestBodyWriter body;
        require(body.init(5, -1) == Status::Ok);
        (void)store.buildRequestRuns(rect, level, body);
    }
    WX3ClientPlaneStoreClient client(store, nullptr);
    // The buffer holds 32 records per band: 3 bands give 96.
    std::vector<WX3PlaneRecord> records(std::size_t(info.bandCount) * 32);
    for (std::uint8_t s = 0; s < info.subbandCount(); ++s) {
        const WX3Subband& band = info.subbands()[s];
        const std::uint32_t count = std::uint32_t(band.rows) * band.columns;
        // At most 64 blocks per subband are read, which keeps large geometries fast.
        for (std::uint32_t b = 0; b < count && b < 64; ++b) {
            // Only blocks the store says it holds are read. Their read must then succeed, and each
            // present record with bytes must point at them.
            if (!client.hasData(s, b, b))
                continue;
            require(client.readRecords(s, b, records, false) == Status::Ok);
            for (const WX3PlaneRecord& r : records)
                require(!r.isPresent() || r.length == 0 || r.data() != nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLead)
        return 0;
    WX3ImageInfo info;
    // Width 1 + 4 × data[0]: byte 0 gives 1, byte 255 gives 1021.
    info.width = 1u + data[0] * 4u;
    info.height = 1u + data[1] * 4u;
    info.levelCount = data[2] % 5;
    info.subblockSize = std::uint16_t(4u + data[3] % 60);
    info.bandCount = std::uint16_t(1u + data[4] % 3);
    info.keyIndexWidth = std::uint8_t(data[5] % 5);
    if (info.computeGeometry() != Status::Ok)
        return 0;
    // Capped by the bytes after the lead: with size 10 and data[6] = 200 the body is 2 bytes.
    const std::size_t bodyLength = std::min<std::size_t>(data[6], size - kLead);
    const std::uint64_t entries = 1 + data[7] % 64;
    auto body = fuzzing::memoryStreamOf(data + kLead, bodyLength);
    auto reply = fuzzing::overlongWindowOf(data + kLead + bodyLength, size - kLead - bodyLength);
    if (!body || !reply)
        return 0;
    WX3RequestBody runs;
    // A body that cannot be read ends the run, so the store only sees request bodies that parse.
    if (runs.read(*body, bodyLength) != Status::Ok)
        return 0;
    WX3ClientPlaneStore store(info);
    require(store.init(7, entries) == Status::Ok);
    WX3RecordInput input(*reply, size - kLead - bodyLength);
    bool stored = false;
    const std::uint32_t before = store.updateCount();
    (void)store.takeReply(runs, input, stored);
    // Whatever takeReply answers, the count rises by one exactly when it stored the reply.
    require(store.updateCount() == before + (stored ? 1u : 0u));
    checkStore(store, info);
    return 0;
}
