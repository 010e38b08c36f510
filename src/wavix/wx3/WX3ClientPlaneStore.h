#pragma once

#include "core/IntRect.h"
#include "support/lock/PXCriticalSection.h"
#include "wavix/cache/WX3ComponentCache.h"
#include "wavix/wx3/WX3PlaneStore.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

class PXBitSet;
class WX3PlaneDescIter;
class WX3PlaneRecord;
class WX3PlaneStoreClient;
class WX3RecordInput;
class WX3RequestBody;
class WX3RequestBodyWriter;

// How much of a scene a client plane store holds.
struct WX3Coverage {
    // Every component the scene needs is known, with planes or as empty.
    bool complete = true;
    std::uint64_t headerCount = 0;
    std::uint64_t headerBytes = 0;
    std::uint64_t presentCount = 0;
    std::uint64_t presentBytes = 0;

    // Nothing more to fetch: the scene is complete and, of the plane records whose header is
    // known, the share present reaches the threshold or every byte known is had. A scene whose
    // components are all known to be empty (a black border) knows no header at all, and is as
    // good as it gets.
    bool isBestQuality(float threshold) const {
        if (!complete)
            return false;
        if (presentBytes == headerBytes)
            return true;
        return headerCount != 0 && float(presentCount) / float(headerCount) >= threshold;
    }
};

// The plane records of a streamed image as they arrive, per component, in a keyed LRU cache.
// One critical section serialises every operation. It is a leaf: nothing that takes another lock
// (a container's, a cipher's, the reader's mutex) is called while it is held, so callers may hold
// their own locks when they call in.
class WX3ClientPlaneStore final : public WX3PlaneStore {
public:
    // Components held at most, however many a scene needs. A component row is about 1 KiB before
    // its data, so the ceiling bounds the store's own bookkeeping near 0.5 GiB; a scene needing
    // more is fetched one level coarser.
    static constexpr std::uint64_t kMaxEntries = 500000;

    explicit WX3ClientPlaneStore(WX3ImageInfo info);
    ~WX3ClientPlaneStore() override;

    // Status::NoMemory when the cache cannot be had; Status::InvalidArgument for no buckets or
    // entries, or entries beyond the ceiling.
    [[nodiscard]] int init(std::uint64_t buckets, std::uint64_t entries);

    bool hasData(std::uint8_t subband, std::uint32_t subblock);
    // 32 records per selected band, in band order, copied up to the higher mark of the
    // component and cleared above it (all cleared for a component without planes).
    // Status::InvalidArgument when records cannot hold them, Status::WX3NoMemory.
    [[nodiscard]] int copyRecords(std::uint8_t subband, std::uint32_t subblock,
                                  const PXBitSet& bands, std::span<WX3PlaneRecord> records);
    // What the store holds of the rectangle at the level (crop- and shift-relative).
    [[nodiscard]] int coverage(const IntRect& rect, int level, WX3Coverage& out);
    // Runs over the whole image's descriptors (subband order) requesting what the scene lacks.
    // A scene needing more components than the store holds grows the store first, up to the
    // ceiling; beyond it the scene is requested one level coarser.
    [[nodiscard]] int buildRequestRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body);
    // The same for the data of every plane the scene lacks, wherever it lies in its component (a
    // reply may leave any plane header-only), not again for one a data reply named uncoded: the
    // lossless choice. With a reply size (0: none) only the first of those planes are asked
    // for, in the runs' order, while their known lengths and headers stay within it (at least
    // one): what a server that bounds its replies to that size sends with data, and no more,
    // so that it does not send the headers of all the others again and again.
    [[nodiscard]] int buildDataRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body,
                                    std::uint64_t replySize = 0);
    // The most bytes a reply to the runs can hold, at most kWX3PayloadCap: per requested
    // descriptor the longest record header and the plane's data, its length when its header is
    // known, else what a plane of a subblock can code. MSE replies count their data too: a
    // server may send it with the headers.
    [[nodiscard]] int replyBound(WX3RequestBody& runs, std::uint64_t& bound);
    // What a reply carried: the bytes of the planes' data, and whether it left out the data of
    // a coded plane it named (a server that bounds its replies sends the planes past its bound
    // header-only).
    struct ReplyTally {
        std::uint64_t dataBytes = 0;
        bool dataLeftOut = false;
    };
    // Takes the reply records against the request's runs, all or nothing: a reply that does not
    // parse, or whose records do not account for every byte (Status::WX3MalformedReply), stores
    // nothing. So does one (Status::WX3MalformedReply too) with a record that contradicts what
    // the store holds (a plane whose known header says it is coded answered as not coded, or
    // with another length), and one that answers runs asking for something with nothing the
    // store did not know: taken as an answer, the request would only go out again. A plane or
    // component that the image does not code is knowledge like any other. stored tells whether
    // anything was stored (the update count rose); `tally` (may be null) what the reply
    // carried.
    [[nodiscard]] int takeReply(WX3RequestBody& runs, WX3RecordInput& records, bool& stored,
                                ReplyTally* tally = nullptr);
    // Loads every record of a local copy of the image, walked in the copy's ordering kind;
    // records stay as stored (enciphered when the image is locked). A complete copy holds every
    // record the image codes, so a component it lacks is taken as known to be empty unless the
    // store holds some of it.
    [[nodiscard]] int loadLocalCopy(WX3PlaneStoreClient& local, std::uint8_t orderingKind,
                                    bool complete = false);

    std::uint32_t updateCount();
    std::uint64_t capacity();

private:
    // The datum's slot, touched, or none.
    WX3ComponentDatum* lookup(const WX3ComponentDesc& key);
    // Grows the store for the scene, or moves the scene to a coarser level when even the ceiling
    // cannot hold it. Inside the section.
    [[nodiscard]] int fitScene(IntRect& scene, int& level);
    [[nodiscard]] int buildRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body,
                                bool data, std::uint64_t replySize);
    [[nodiscard]] int neededComponents(const IntRect& rect, int level, std::uint64_t& count);
    // Coverage of a scene beyond the ceiling, from what the store holds. Inside the section.
    [[nodiscard]] int heldCoverage(const IntRect& rect, int level, WX3Coverage& out);
    // A cache of the new capacity holding every component of the old one.
    [[nodiscard]] int grow(std::uint64_t entries);
    [[nodiscard]] int storeRecord(const WX3ComponentDesc& key, int plane, WX3PlaneRecord& record);
    // The descriptor walk in the ordering kind the runs name, at its start, with the runs
    // rewound. Inside the section.
    [[nodiscard]] int startReplyWalk(WX3RequestBody& runs, WX3PlaneDescIter& walk);

    PXCriticalSection m_section; // guards everything below
    std::unique_ptr<WX3ComponentCache> m_cache;
    std::uint64_t m_buckets = 0;
    std::uint64_t m_entries = 0;
    std::uint32_t m_updates = 0;
};

} // namespace Parvix
