// Takes a JPIP reply in pieces of varying size (the first byte sets their pattern) through the
// message parser into a data-bin cache, then rebuilds the codestream and the JP2 file from
// whatever bins it holds, and tells whether the cache holds a window. The pieces must not change
// what the cache ends up holding.
#include "FuzzStreams.h"
#include "platform/jp2kit/JpipCodestream.h"
#include "platform/jp2kit/JpipDataBins.h"
#include "platform/jp2kit/JpipFamilyFile.h"
#include "platform/jp2kit/JpipMessages.h"
#include "platform/jp2kit/JpipWindowBins_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace Parvix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t step = 1 + data[0] % 17;
    const std::span<const std::uint8_t> reply(data + 1, size - 1);

    jp2kit::JpipMessageParser whole;
    jp2kit::JpipDataBinCache wholeCache;
    const bool wholeOk = whole.feed(reply, wholeCache);

    jp2kit::JpipMessageParser pieces;
    jp2kit::JpipDataBinCache piecesCache;
    bool piecesOk = true;
    for (std::size_t at = 0, n = step; at < reply.size(); at += n, n = 1 + (n * 7 + 3) % step)
        piecesOk =
            pieces.feed(reply.subspan(at, std::min(n, reply.size() - at)), piecesCache) && piecesOk;
    fuzzing::require(wholeOk == piecesOk);
    if (!wholeOk)
        return 0;
    fuzzing::require(whole.atBoundary() == pieces.atBoundary());
    fuzzing::require(wholeCache.bytesReceived() == piecesCache.bytesReceived());

    const jp2kit::JpipBinSnapshot bins = wholeCache.snapshot();
    fuzzing::require(bins.bins.size() == piecesCache.snapshot().bins.size());
    const auto codestream = jp2kit::rebuildCodestream(bins);
    (void)jp2kit::rebuildFamilyFile(bins, codestream);
    if (const jp2kit::JpipBin* main = bins.find(jp2kit::JpipClass::MainHeader, 0))
        (void)jp2kit::jpipIdLimits(main->bytes);
    // Whatever the main header claims, whether a window is held is told within a bound.
    const std::int64_t frame = 1 + std::int64_t(data[0]) * 977;
    (void)jp2kit::jpipHoldsWindow(wholeCache, {frame, frame, frame / 3, frame / 5, frame, frame});
    return 0;
}
