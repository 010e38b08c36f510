#include "wavix/wx3/WX3ClientPlaneStore.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3PayloadCap.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3SubblockLocator.h"
#include "wavix/wx3/WX3Varint.h"

#include <algorithm>
#include <vector>

namespace Parvix {

namespace {

constexpr std::uint64_t kPlanesPerBand = WX3PlaneDesc::kPlanes;

int highestMark(const WX3ComponentData& component) {
    return std::max(component.dataMark(), component.headerMark());
}

// No record of the component is known.
bool lacksComponent(std::span<const WX3PlaneRecord> planes) {
    return std::none_of(planes.begin(), planes.end(), [](const WX3PlaneRecord& record) {
        return record.isPresent() || record.isHeaderKnown();
    });
}

// Adds the records of a component whose header is known, and of those the present ones.
void countRecords(const WX3ComponentData& component, WX3Coverage& out) {
    const int top = highestMark(component);
    for (int plane = 0; plane <= top; ++plane) {
        const WX3PlaneRecord& record = component.records()[std::size_t(plane)];
        if (!record.isHeaderKnown())
            continue;
        ++out.headerCount;
        out.headerBytes += record.length;
        if (record.isPresent()) {
            ++out.presentCount;
            out.presentBytes += record.length;
        }
    }
}

// The grid cells of one subband under its range, rows r0..r1 by columns c0..c1; none when r0 > r1.
struct SubblockWindow {
    std::int64_t r0 = 0, r1 = -1, c0 = 0, c1 = -1;
    std::uint64_t cells() const {
        return r0 > r1 || c0 > c1 ? 0 : std::uint64_t(r1 - r0 + 1) * std::uint64_t(c1 - c0 + 1);
    }
};

// Calls each (locator, subband, window) for every subband in order, with the cells of the subband
// the scene's range lies over: only the range is looked at, so the work follows the subband
// count, not the subblock count a header claims (a hostile one can claim some 2^34).
template <class Each>
int forSceneWindows(const WX3ImageInfo& info, const IntRect& rect, int level, Each&& each) {
    if (info.subbands().empty())
        return Status::WX3NotFound;
    WX3SubblockRectLocator locator(info);
    if (const int status = locator.setRect(rect, level, info.levelCount - info.levelShift()))
        return status;
    const std::int64_t side = info.subblockSize;
    for (std::size_t s = 0; s < info.subbands().size(); ++s) {
        const WX3Subband& band = info.subbands()[s];
        const auto subband = std::uint8_t(s);
        const IntRect& range = locator.range(subband);
        SubblockWindow window;
        if (std::uint64_t(band.rows) * band.columns != 0 && locator.isSelected(subband) &&
            range.x0 <= range.x1 && range.y0 <= range.y1 && range.x1 >= 0 && range.y1 >= 0) {
            window.c0 = std::max<std::int64_t>(range.x0, 0) / side;
            window.r0 = std::max<std::int64_t>(range.y0, 0) / side;
            window.c1 = std::min<std::int64_t>(range.x1 / side, band.columns - 1);
            window.r1 = std::min<std::int64_t>(range.y1 / side, band.rows - 1);
        }
        if (const int status = each(locator, subband, window))
            return status;
    }
    return Status::Ok;
}

// The scene's subblocks in subband order: visit (subband, subblock) -> status for each one the
// scene needs, skip (count) -> status for each run of subblocks between them. Callers bound the
// visits first (neededComponents): a window can hold as many cells as the subband.
template <class Visit, class Skip>
int forSceneSubblocks(const WX3ImageInfo& info, const IntRect& rect, int level, Visit&& visit,
                      Skip&& skip) {
    return forSceneWindows(
        info, rect, level,
        [&](const WX3SubblockRectLocator& locator, std::uint8_t subband,
            const SubblockWindow& window) {
            const WX3Subband& band = info.subbands()[subband];
            const std::uint64_t count = std::uint64_t(band.rows) * band.columns;
            std::uint64_t next = 0; // the first subblock not handed on yet
            for (std::int64_t row = window.r0; row <= window.r1; ++row)
                for (std::int64_t column = window.c0; column <= window.c1; ++column) {
                    const auto subblock =
                        info.subblockIndex(subband, std::uint32_t(row), std::uint32_t(column));
                    if (!locator.isNeeded(subband, subblock))
                        continue;
                    if (const int status = skip(subblock - next))
                        return status;
                    if (const int status = visit(subband, subblock))
                        return status;
                    next = std::uint64_t(subblock) + 1;
                }
            return int(skip(count - next));
        });
}

int skipNothing(std::uint64_t) {
    return Status::Ok;
}

// The data of every plane the component lacks. Below its data mark that is each plane whose header
// is known without data: a reply may leave any plane header-only, also one below planes that got
// theirs. A plane there with no header was named uncoded (flag byte 0 raises both marks) and is
// not asked for again. Above the mark every plane is asked for. The uncoded planes before the
// first coded one of the reply that made the component lie above a mark of -1 until the first
// data reply: asking for them once more keeps a fresh view's request one run, where skipping
// them would split every component's request in two.
// The reply size a data request is bounded to, and what the planes it asks for take of it.
class ReplyBudget {
public:
    explicit ReplyBudget(std::uint64_t size) : m_size(size) {}
    // Whether a plane may still be asked for: always while nothing is (a request asks for
    // something), never once the planes asked for fill the size.
    bool open() const { return m_size == 0 || m_spent < m_size; }
    // Planes asked for: their records' headers, and their data as far as its length is known.
    void charge(std::uint64_t dataBytes, std::uint64_t planes = 1) {
        m_spent += planes * kRecordHeaderBytes + dataBytes;
    }

private:
    // A flag byte, a short length and a distortion value: what most records' headers take.
    static constexpr std::uint64_t kRecordHeaderBytes = 4;
    std::uint64_t m_size;
    std::uint64_t m_spent = 0;
};

int addMissingData(const WX3ComponentData& component, WX3RequestBodyWriter& body,
                   ReplyBudget& budget) {
    const int mark = component.dataMark();
    for (int plane = 0; plane < int(kPlanesPerBand); ++plane) {
        const WX3PlaneRecord& record = component.records()[std::size_t(plane)];
        // Past the budget a plane is left for a later request.
        const bool wanted =
            !record.isPresent() && (plane > mark || record.isHeaderKnown()) && budget.open();
        if (wanted)
            budget.charge(record.isHeaderKnown() ? record.length : 0);
        if (const int status = body.addRun(1, wanted))
            return status;
    }
    return Status::Ok;
}

} // namespace

WX3ClientPlaneStore::WX3ClientPlaneStore(WX3ImageInfo info) : WX3PlaneStore(std::move(info)) {}

WX3ClientPlaneStore::~WX3ClientPlaneStore() = default;

int WX3ClientPlaneStore::init(std::uint64_t buckets, std::uint64_t entries) {
    if (buckets == 0 || entries == 0 || entries > kMaxEntries)
        return Status::InvalidArgument;
    if (!m_section.isInitialized()) {
        if (const int status = statusOf([&] { return m_section.initialize(); }))
            return status == Status::CriticalSectionState ? status : int(Status::NoMemory);
    }
    PXCriticalSectionLock hold(m_section);
    std::unique_ptr<WX3ComponentCache> cache;
    int status = statusOf([&] {
        cache = std::make_unique<WX3ComponentCache>(entries, buckets, true);
        return cache->init();
    });
    if (status != Status::Ok)
        return status == Status::InvalidArgument ? status : int(Status::NoMemory);
    m_cache = std::move(cache);
    m_buckets = buckets;
    m_entries = entries;
    return Status::Ok;
}

std::uint32_t WX3ClientPlaneStore::updateCount() {
    PXCriticalSectionLock hold(m_section);
    return m_updates;
}

std::uint64_t WX3ClientPlaneStore::capacity() {
    PXCriticalSectionLock hold(m_section);
    return m_entries;
}

WX3ComponentDatum* WX3ClientPlaneStore::lookup(const WX3ComponentDesc& key) {
    if (!m_cache)
        return nullptr;
    const auto slot = m_cache->find(key);
    if (slot == WX3ComponentCache::Marks::kEnd)
        return nullptr;
    m_cache->touch(slot);
    return &m_cache->data(slot);
}

bool WX3ClientPlaneStore::hasData(std::uint8_t subband, std::uint32_t subblock) {
    PXCriticalSectionLock hold(m_section);
    for (std::uint16_t band = 0; band < imageInfo().bandCount; ++band) {
        const WX3ComponentDatum* datum = lookup({subblock, band, subband});
        if (datum != nullptr && datum->component() != nullptr)
            return true;
    }
    return false;
}

int WX3ClientPlaneStore::copyRecords(std::uint8_t subband, std::uint32_t subblock,
                                     const PXBitSet& bands, std::span<WX3PlaneRecord> records) {
    PXCriticalSectionLock hold(m_section);
    const std::uint16_t bandCount = imageInfo().bandCount;
    std::size_t row = 0;
    for (std::uint16_t band = 0; band < bandCount; ++band) {
        if (!bands.isSet(band))
            continue;
        if (records.size() < (row + 1) * kPlanesPerBand)
            return Status::InvalidArgument;
        const std::span<WX3PlaneRecord> out = records.subspan(row * kPlanesPerBand, kPlanesPerBand);
        ++row;
        const WX3ComponentDatum* datum = lookup({subblock, band, subband});
        const WX3ComponentData* component = datum != nullptr ? datum->component() : nullptr;
        const int top = component != nullptr ? highestMark(*component) : -1;
        for (int plane = 0; plane < int(kPlanesPerBand); ++plane) {
            WX3PlaneRecord& record = out[std::size_t(plane)];
            record = WX3PlaneRecord();
            if (plane <= top)
                if (const int status = record.copyFrom(component->records()[std::size_t(plane)]))
                    return status;
        }
    }
    return Status::Ok;
}

int WX3ClientPlaneStore::coverage(const IntRect& rect, int level, WX3Coverage& out) {
    PXCriticalSectionLock hold(m_section);
    out = WX3Coverage();
    std::uint64_t needed = 0;
    if (const int status = neededComponents(rect, level, needed))
        return status;
    if (needed > kMaxEntries)
        return heldCoverage(rect, level, out);
    const std::uint16_t bandCount = imageInfo().bandCount;
    return forSceneSubblocks(
        imageInfo(), rect, level,
        [&](std::uint8_t subband, std::uint32_t subblock) {
            for (std::uint16_t band = 0; band < bandCount; ++band) {
                const WX3ComponentDatum* datum = lookup({subblock, band, subband});
                if (datum == nullptr || datum->isUnknown()) {
                    out.complete = false;
                    continue;
                }
                if (const WX3ComponentData* component = datum->component())
                    countRecords(*component, out);
            }
            return int(Status::Ok);
        },
        skipNothing);
}

int WX3ClientPlaneStore::heldCoverage(const IntRect& rect, int level, WX3Coverage& out) {
    // More components than the store can ever hold: the scene cannot be complete, and what it
    // holds of it is found by a walk over the store instead of a look-up per component needed.
    out.complete = false;
    if (!m_cache)
        return Status::Ok;
    WX3SubblockRectLocator locator(imageInfo());
    if (const int status =
            locator.setRect(rect, level, imageInfo().levelCount - imageInfo().levelShift()))
        return status;
    for (PXDataCacheIterator<WX3ComponentCache> it(*m_cache); !it.atEnd(); it.advance()) {
        const WX3ComponentDesc& key = it.key();
        const WX3ComponentData* component = it.data().component();
        if (component != nullptr && key.band < imageInfo().bandCount &&
            locator.isNeeded(key.subband, key.subblock))
            countRecords(*component, out);
    }
    return Status::Ok;
}

int WX3ClientPlaneStore::neededComponents(const IntRect& rect, int level, std::uint64_t& count) {
    count = 0;
    // Counted, not visited: every cell of a window meets the range, so this is the most
    // forSceneSubblocks visits, and a claimed grid of billions costs no more than a small one.
    const std::uint64_t bandCount = imageInfo().bandCount;
    return forSceneWindows(
        imageInfo(), rect, level,
        [&](const WX3SubblockRectLocator&, std::uint8_t, const SubblockWindow& window) {
            count += window.cells() * bandCount;
            return int(Status::Ok);
        });
}

int WX3ClientPlaneStore::grow(std::uint64_t entries) {
    // Buckets keep their share of the entries; an odd count spreads the keys' zero low byte.
    const std::uint64_t buckets = std::max<std::uint64_t>(m_buckets * entries / m_entries, 1) | 1;
    std::unique_ptr<WX3ComponentCache> cache;
    int status = statusOf([&] {
        cache = std::make_unique<WX3ComponentCache>(entries, buckets, true);
        return cache->init();
    });
    if (status != Status::Ok)
        return Status::WX3NoMemory;
    for (PXDataCacheIterator<WX3ComponentCache> it(*m_cache); !it.atEnd(); it.advance())
        if (!cache->insert(it.key(), std::move(it.data())))
            return Status::WX3NoMemory;
    m_cache = std::move(cache);
    m_buckets = buckets;
    m_entries = entries;
    return Status::Ok;
}

int WX3ClientPlaneStore::fitScene(IntRect& scene, int& level) {
    const int usable = imageInfo().levelCount - imageInfo().levelShift();
    for (;;) {
        std::uint64_t needed = 0;
        if (const int status = neededComponents(scene, level, needed))
            return status;
        if (needed <= m_entries)
            return Status::Ok;
        if (needed <= kMaxEntries)
            return grow(std::max(needed, std::min(2 * m_entries, kMaxEntries)));
        // Even the coarsest scene needs more than the store can hold: a header claiming more
        // bands or subblocks than any image the store serves.
        if (level >= usable)
            return Status::WX3Unsupported;
        scene = IntRect{scene.x0 / 2, scene.y0 / 2, scene.x1 / 2, scene.y1 / 2};
        ++level;
    }
}

int WX3ClientPlaneStore::buildRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body,
                                   bool data, std::uint64_t replySize) {
    PXCriticalSectionLock hold(m_section);
    if (!m_cache)
        return Status::WX3BadState;
    IntRect scene = rect;
    if (const int status = fitScene(scene, level))
        return status;
    const std::uint16_t bandCount = imageInfo().bandCount;
    ReplyBudget budget(replySize);
    return forSceneSubblocks(
        imageInfo(), scene, level,
        [&](std::uint8_t subband, std::uint32_t subblock) {
            for (std::uint16_t band = 0; band < bandCount; ++band) {
                const WX3ComponentDatum* datum = lookup({subblock, band, subband});
                int status = Status::Ok;
                if (datum != nullptr && datum->isKnownEmpty()) {
                    status = body.addRun(kPlanesPerBand, false);
                } else if (datum == nullptr || datum->component() == nullptr) {
                    // Nothing known of the component: its headers are what its planes take.
                    const bool wanted = budget.open();
                    if (wanted)
                        budget.charge(0, kPlanesPerBand);
                    status = body.addRun(kPlanesPerBand, wanted);
                } else if (data) {
                    status = addMissingData(*datum->component(), body, budget);
                } else {
                    const std::uint64_t known = std::uint64_t(datum->component()->headerMark() + 1);
                    if (known > 0)
                        status = body.addRun(known, false);
                    if (status == Status::Ok && known < kPlanesPerBand)
                        status = body.addRun(kPlanesPerBand - known, true);
                }
                if (status != Status::Ok)
                    return status;
            }
            return int(Status::Ok);
        },
        [&](std::uint64_t count) {
            return body.addRun(count * bandCount * kPlanesPerBand, false);
        });
}

int WX3ClientPlaneStore::buildRequestRuns(const IntRect& rect, int level,
                                          WX3RequestBodyWriter& body) {
    return buildRuns(rect, level, body, false, 0);
}

int WX3ClientPlaneStore::buildDataRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body,
                                       std::uint64_t replySize) {
    return buildRuns(rect, level, body, true, replySize);
}

int WX3ClientPlaneStore::storeRecord(const WX3ComponentDesc& key, int plane,
                                     WX3PlaneRecord& record) {
    WX3ComponentDatum* datum = lookup(key);
    if (datum != nullptr && datum->component() != nullptr) {
        datum->component()->merge(plane, record);
        return Status::Ok;
    }
    std::unique_ptr<WX3ComponentData> component;
    if (statusOfVoid([&] { component = std::make_unique<WX3ComponentData>(); }) != Status::Ok)
        return Status::WX3NoMemory;
    component->merge(plane, record);
    if (datum != nullptr) {
        *datum = WX3ComponentDatum(std::move(component));
        return Status::Ok;
    }
    return m_cache->insert(key, WX3ComponentDatum(std::move(component))) ? int(Status::Ok)
                                                                         : Status::WX3NoMemory;
}

int WX3ClientPlaneStore::startReplyWalk(WX3RequestBody& runs, WX3PlaneDescIter& walk) {
    if (!m_cache)
        return Status::WX3BadState;
    if (!walk.init(imageInfo(), runs.kind()))
        return Status::WX3NotFound;
    if (const int status = runs.rewind())
        return status;
    walk.start();
    return Status::Ok;
}

int WX3ClientPlaneStore::replyBound(WX3RequestBody& runs, std::uint64_t& bound) {
    bound = 0;
    PXCriticalSectionLock hold(m_section);
    WX3PlaneDescIter walk;
    if (const int status = startReplyWalk(runs, walk))
        return status;
    const WX3ImageInfo& info = imageInfo();
    // Flag byte, the longest length varint a reader takes, distortion value and key index.
    const std::uint8_t keyWidth = info.keyIndexWidth;
    const std::uint64_t header =
        1 + 8 + 2 + ((keyWidth == 1 || keyWidth == 2 || keyWidth == 4) ? keyWidth : 0);
    // A plane whose length the store does not know yet: the bit-plane coder spends a few
    // decisions on each coefficient of a plane, far below two bytes each, and a few bytes to
    // close its code.
    const std::uint64_t unknownPlane =
        2 * std::uint64_t(info.subblockSize) * info.subblockSize + 16;
    int status = Status::Ok;
    // Past the cap nothing is taken anyway, so the walk stops there.
    while (bound < kWX3PayloadCap && !runs.atEnd()) {
        std::uint64_t count = 0;
        bool requested = false;
        if ((status = runs.readRun(count, requested)) != Status::Ok)
            break;
        if (!requested) {
            walk.advance(count);
            continue;
        }
        for (std::uint64_t i = 0; i < count && !walk.isDone() && bound < kWX3PayloadCap;
             ++i, walk.next()) {
            const WX3PlaneDesc desc = walk.current();
            const WX3ComponentDatum* datum = lookup(desc.component());
            const WX3ComponentData* component = datum != nullptr ? datum->component() : nullptr;
            const WX3PlaneRecord* record =
                component != nullptr ? &component->records()[desc.plane] : nullptr;
            bound += header +
                     (record != nullptr && record->isHeaderKnown() ? record->length : unknownPlane);
        }
    }
    bound = std::min(bound, kWX3PayloadCap);
    return status;
}

namespace {

// A reply record for a component the store holds, read but not yet put in its slot.
struct ReplyStagedPlane {
    WX3ComponentData* component = nullptr;
    int plane = 0;
    WX3PlaneRecord record;
    bool hasHeader = false;
    bool hasData = false;

    // What the slot holds says the plane is coded, and the record says otherwise: it answers
    // that the plane is not coded, or gives it another length. Such a record is not of the image
    // the store holds (another image, or none).
    bool contradicts() const {
        const WX3PlaneRecord& slot = component->records()[std::size_t(plane)];
        if (!slot.isHeaderKnown())
            return false;
        if (hasHeader)
            return record.length != slot.length;
        return !hasData && slot.length > 0;
    }
    // Whether the record tells the slot anything it did not know: its data, its header, or that
    // the plane is not coded (a mark rises).
    bool teaches() const {
        const WX3PlaneRecord& slot = component->records()[std::size_t(plane)];
        if ((hasData && !slot.isPresent()) || (hasHeader && !slot.isHeaderKnown()))
            return true;
        return !hasHeader && !hasData &&
               (plane > component->headerMark() || plane > component->dataMark());
    }
};

// What a reply tells of a component the store holds no planes of: the planes it brought, or
// none when it said the component has nothing.
struct ReplyStagedComponent {
    WX3ComponentDesc key;
    std::unique_ptr<WX3ComponentData> component;
};

} // namespace

int WX3ClientPlaneStore::takeReply(WX3RequestBody& runs, WX3RecordInput& records, bool& stored,
                                   ReplyTally* tally) {
    stored = false;
    ReplyTally counted;
    // What a record carried, once read.
    const auto count = [&counted](const WX3PlaneRecord& record, bool hasHeader, bool hasData) {
        if (hasData)
            counted.dataBytes += record.length;
        else if (hasHeader && record.length > 0)
            counted.dataLeftOut = true;
    };
    PXCriticalSectionLock hold(m_section);
    WX3PlaneDescIter walk;
    if (const int status = startReplyWalk(runs, walk))
        return status;
    const std::uint8_t keyWidth = imageInfo().keyIndexWidth;
    // The whole reply is read before the store changes: a reply that does not parse, or whose
    // records leave bytes over, is no answer to the request, and nothing of it is kept.
    std::vector<ReplyStagedPlane> planes;
    std::vector<ReplyStagedComponent> fresh;
    int status = Status::Ok;
    const auto stage = [&](const WX3PlaneDesc& desc) {
        const WX3ComponentDesc key = desc.component();
        const WX3ComponentDatum* datum = lookup(key);
        if (datum != nullptr && datum->component() != nullptr) {
            ReplyStagedPlane& staged = planes.emplace_back();
            staged.component = datum->component();
            staged.plane = desc.plane;
            const int read = staged.component->stageRecord(
                desc.plane, records, keyWidth, staged.record, staged.hasHeader, staged.hasData);
            count(staged.record, staged.hasHeader, staged.hasData);
            return read;
        }
        // The descriptor walk gives a component's planes one after another.
        ReplyStagedComponent* last =
            fresh.empty() || !(fresh.back().key == key) ? nullptr : &fresh.back();
        bool hasHeader = false;
        bool hasData = false;
        if (last != nullptr && last->component != nullptr) {
            const int read =
                last->component->readRecord(desc.plane, records, keyWidth, hasHeader, hasData);
            count(last->component->records()[std::size_t(desc.plane)], hasHeader, hasData);
            return read;
        }
        WX3PlaneRecord record;
        if (const int read = readReplyRecord(records, keyWidth, record, hasHeader, hasData))
            return read;
        count(record, hasHeader, hasData);
        if (!hasHeader && !hasData) {
            // Known empty from now on, unless the store already knows it so.
            if (last == nullptr && datum == nullptr)
                fresh.push_back({key, nullptr});
            return int(Status::Ok);
        }
        if (last == nullptr)
            last = &fresh.emplace_back(ReplyStagedComponent{key, nullptr});
        last->component = std::make_unique<WX3ComponentData>();
        last->component->merge(desc.plane, record);
        return int(Status::Ok);
    };
    bool asked = false;
    while (status == Status::Ok && !runs.atEnd()) {
        std::uint64_t count = 0;
        bool requested = false;
        if ((status = runs.readRun(count, requested)) != Status::Ok)
            break;
        if (!requested) {
            walk.advance(count);
            continue;
        }
        asked = asked || count > 0;
        for (std::uint64_t i = 0; i < count && status == Status::Ok; ++i, walk.next()) {
            // Runs past the image's descriptors belong to another image.
            if (walk.isDone()) {
                status = Status::WX3NotFound;
                break;
            }
            status = statusOf([&] { return stage(walk.current()); }, Status::WX3NoMemory);
        }
    }
    if (status == Status::Ok && records.left() != 0)
        status = Status::WX3MalformedReply;
    if (status != Status::Ok)
        return status;
    // A reply that contradicts what the store holds of the image, or that answers what was asked
    // with nothing the store did not know, is no answer to the request: taken as one, the same
    // request would go out again and again with nothing ever gained.
    if (std::any_of(planes.begin(), planes.end(),
                    [](const ReplyStagedPlane& staged) { return staged.contradicts(); }))
        return Status::WX3MalformedReply;
    const bool teaches =
        !fresh.empty() || std::any_of(planes.begin(), planes.end(),
                                      [](const ReplyStagedPlane& p) { return p.teaches(); });
    if (asked && !teaches)
        return Status::WX3MalformedReply;
    if (tally)
        *tally = counted;

    // Held components first: storing new ones may evict the least recently used.
    for (ReplyStagedPlane& staged : planes)
        staged.component->applyRecord(staged.plane, staged.record, staged.hasHeader,
                                      staged.hasData);
    stored = teaches;
    // Nothing is allocated from here on: an insertion fails only when every slot is pinned.
    for (ReplyStagedComponent& staged : fresh) {
        WX3ComponentDatum* datum = lookup(staged.key);
        if (staged.component == nullptr) {
            if (datum == nullptr && !m_cache->insert(staged.key, WX3ComponentDatum::knownEmpty())) {
                status = Status::WX3NoMemory;
                break;
            }
        } else if (datum != nullptr) {
            *datum = WX3ComponentDatum(std::move(staged.component));
        } else if (!m_cache->insert(staged.key, WX3ComponentDatum(std::move(staged.component)))) {
            status = Status::WX3NoMemory;
            break;
        }
        stored = true;
    }
    if (stored)
        ++m_updates;
    return status;
}

int WX3ClientPlaneStore::loadLocalCopy(WX3PlaneStoreClient& local, std::uint8_t orderingKind,
                                       bool complete) {
    std::unique_ptr<WX3SubblockIter> walk;
    if (statusOfVoid([&] { walk = createSubblockIter(orderingKind); }) != Status::Ok)
        return Status::WX3NoMemory;
    if (!walk || !walk->init(imageInfo()))
        return Status::WX3NotFound;
    const std::uint16_t bandCount = imageInfo().bandCount;
    std::vector<WX3PlaneRecord> rows;
    if (statusOfVoid([&] { rows.resize(std::size_t(bandCount) * kPlanesPerBand); }) != Status::Ok)
        return Status::WX3NoMemory;
    bool stored = false;
    int status = Status::Ok;
    // The local copy is read outside the section: its store may take locks of its own.
    for (walk->start(); walk->current.subblock != WX3ComponentDesc::kUnsetSubblock;
         walk->advance(1)) {
        const std::uint8_t subband = walk->current.subband;
        const std::uint32_t subblock = walk->current.subblock;
        const bool held = local.hasData(subband, subblock, subblock);
        if (!held && !complete)
            continue;
        for (WX3PlaneRecord& record : rows)
            record = WX3PlaneRecord();
        if (held && (status = local.readRecords(subband, subblock, rows, false)) != Status::Ok)
            break;
        PXCriticalSectionLock hold(m_section);
        if (!m_cache) {
            status = Status::WX3BadState;
            break;
        }
        for (std::uint16_t band = 0; band < bandCount && status == Status::Ok; ++band) {
            const WX3ComponentDesc key{subblock, band, subband};
            if (complete &&
                lacksComponent(std::span<const WX3PlaneRecord>(rows).subspan(
                    std::size_t(band) * kPlanesPerBand, kPlanesPerBand)) &&
                lookup(key) == nullptr) {
                if (!m_cache->insert(key, WX3ComponentDatum::knownEmpty()))
                    status = Status::WX3NoMemory;
                stored = stored || status == Status::Ok;
                continue;
            }
            for (int plane = 0; plane < int(kPlanesPerBand) && status == Status::Ok; ++plane) {
                WX3PlaneRecord& record =
                    rows[std::size_t(band) * kPlanesPerBand + std::size_t(plane)];
                if (!record.isPresent() && !record.isHeaderKnown())
                    continue;
                if (const WX3ComponentDatum* datum = lookup(key);
                    datum != nullptr && datum->isKnownEmpty())
                    m_cache->remove(key);
                status = storeRecord(key, plane, record);
                stored = stored || status == Status::Ok;
            }
        }
        if (status != Status::Ok)
            break;
    }
    if (stored) {
        PXCriticalSectionLock hold(m_section);
        ++m_updates;
    }
    return status;
}

} // namespace Parvix
