#pragma once

#include <cstdint>

namespace Parvix {

class Encryption;
class PXIOStreamInf;
class WX2BlockCache;
class WX2WvxletDBInfo;

// Where a package of block headers and code blocks comes from.
enum class WX2PackageSource {
    reply,     // the server, answering a request
    localCopy, // the local copy of what earlier sessions downloaded
};

// Reads one package from `in` and stores its block headers and code blocks in the cache,
// deciphering header tables and code-block bytes with `cipher` (a no-op without a key).
// Sections about subbands, blocks or code blocks the database does not have are dropped, and so
// are those about what the cache holds: no request asks for it.
//
// A cache keeps only what decodes: a code block is stored once it fits its block's header, from
// the package or held (wx2CodeBlockFitsHeader). A block whose code blocks do not is not the
// image's as its header says (another image's data, or damaged data), and which of the two is
// wrong cannot be told; nor can the package's other blocks be trusted, which such data may fit by
// chance. The package is then malformed: Status::WvxletPackageUnreadable, nothing of it stored,
// and the block's held header and code blocks are dropped too, so that the next request asks
// for all of it. A reply's code block without a header, sent or held, is not stored; a local
// copy's is (its header was evicted before the copy was written), to be checked once a header
// comes: a header stored for a block whose code blocks are held without it drops those that do
// not fit it, to be asked for again. Status::WvxletPackageUnreadable (nothing stored) too when
// the package cannot be read.
// `stored` (may be null) gets the number of entries stored.
[[nodiscard]] int storeWX2Reply(PXIOStreamInf& in, WX2WvxletDBInfo& db, WX2BlockCache& cache,
                                const Encryption& cipher, std::uint64_t* stored = nullptr,
                                WX2PackageSource source = WX2PackageSource::reply);

} // namespace Parvix
