#pragma once

#include "core/PXStatus.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;
class WX2BlockCache;
class WX2Msg;
class WX2Subband;
class WX2WvxletDBInfo;

// A scene too large to fetch at its level, to be fetched one level coarser instead: the cache
// would have to grow past WX2BlockCache::kMaxCapacity to hold it, or the byte budget leaves no
// room for a single index.
inline constexpr int kWX2SceneTooLarge = Status::Failure;

// Writes into `out` a request package for what the cache lacks of `rect` at `level`: for each
// subband, a section naming the blocks whose headers are missing, and for each block with
// missing code blocks a section naming them. The package takes at most `budget` bytes (as
// WX2Msg::write counts them): the first section past it is cut to the indices that fit and the
// later ones are left out, for the next request to ask for. A scene needing at least the cache's
// capacity grows the cache to twice its need, as far as WX2BlockCache::kMaxCapacity; beyond it,
// or when the budget leaves room for no index at all, the answer is kWX2SceneTooLarge.
// Status::WvxletSceneOutside when the scene misses the image at that level,
// Status::WvxletNothingMissing when nothing is written, Status::WvxletRequestFailed on an
// unexpected failure, Status::WvxletRequestNotWritten when the package cannot be written.
// `replyBound` (may be null) gets the most bytes a sound reply to the package written can take
// (see wx2ReplyBound); 0 when nothing is written.
[[nodiscard]] int buildWX2SceneRequest(PXIOStreamInf& out, WX2WvxletDBInfo& db,
                                       WX2BlockCache& cache, const WX2Rect& rect, int level,
                                       std::uint32_t budget, std::uint64_t* replyBound = nullptr);

// The walk of buildWX2SceneRequest over the leaves of the scene's subband tree.
[[nodiscard]] int buildWX2BlocksRequest(PXIOStreamInf& out, WX2WvxletDBInfo& db,
                                        WX2BlockCache& cache, WX2Subband& tree,
                                        std::uint32_t budget, std::uint64_t* replyBound = nullptr);

// The most bytes a server's reply package to `request` (a package of needs lists) can take: the
// package's frame, an index section for each list, and each block header and code block it asks
// for at the largest a sound server writes it (a code block the size of its block's code-block
// grid cell, each coefficient at most a 16-bit code and 16 raw bits, every byte stuffed). A
// reply longer than this cannot be the answer. At most kWX3PayloadCap.
std::uint64_t wx2ReplyBound(const WX2Msg& request, const WX2WvxletDBInfo& db);

} // namespace Parvix
