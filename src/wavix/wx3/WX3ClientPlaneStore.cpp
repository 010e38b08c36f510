#include "wavix/wx3/WX3ClientPlaneStore.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3SubblockLocator.h"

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

// The scene's subblocks in subband order, handed to visit (subband, subblock, needed) -> status.
template <class Visit>
int forSceneSubblocks(const WX3ImageInfo& info, const IntRect& rect, int level, Visit&& visit) {
    std::unique_ptr<WX3SubblockIter> walk;
    if (statusOfVoid([&] { walk = createSubblockIter(kOrderingSubband); }) != Status::Ok || !walk)
        return Status::WX3NoMemory;
    if (!walk->init(info))
        return Status::WX3NotFound;
    WX3SubblockRectLocator locator(info);
    if (const int status = locator.setRect(rect, level, info.levelCount - info.levelShift()))
        return status;
    for (walk->start(); walk->current.subblock != WX3ComponentDesc::kUnsetSubblock;
         walk->advance(1)) {
        const std::uint8_t subband = walk->current.subband;
        const std::uint32_t subblock = walk->current.subblock;
        if (const int status = visit(subband, subblock, locator.isNeeded(subband, subblock)))
            return status;
    }
    return Status::Ok;
}

// The data of every plane the component lacks. Below its data mark that is each plane whose header
// is known without data: a reply may leave any plane header-only, also one below planes that got
// theirs. A plane there with no header was named uncoded (flag byte 0 raises both marks) and is
// not asked for again. Above the mark every plane is asked for. The uncoded planes before the
// first coded one of the reply that made the component lie above a mark of -1 until the first
// data reply: asking for them once more keeps a fresh view's request one run, where skipping
// them would split every component's request in two.
int addMissingData(const WX3ComponentData& component, WX3RequestBodyWriter& body) {
    const int mark = component.dataMark();
    for (int plane = 0; plane < int(kPlanesPerBand); ++plane) {
        const WX3PlaneRecord& record = component.records()[std::size_t(plane)];
        const bool wanted = !record.isPresent() && (plane > mark || record.isHeaderKnown());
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
    const std::uint16_t bandCount = imageInfo().bandCount;
    return forSceneSubblocks(
        imageInfo(), rect, level, [&](std::uint8_t subband, std::uint32_t subblock, bool needed) {
            if (!needed)
                return int(Status::Ok);
            for (std::uint16_t band = 0; band < bandCount; ++band) {
                const WX3ComponentDatum* datum = lookup({subblock, band, subband});
                if (datum == nullptr || datum->isUnknown()) {
                    out.complete = false;
                    continue;
                }
                const WX3ComponentData* component = datum->component();
                if (component == nullptr)
                    continue;
                const int top = highestMark(*component);
                for (int plane = 0; plane <= top; ++plane) {
                    const WX3PlaneRecord& record = component->records()[std::size_t(plane)];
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
            return int(Status::Ok);
        });
}

int WX3ClientPlaneStore::neededComponents(const IntRect& rect, int level, std::uint64_t& count) {
    count = 0;
    const std::uint16_t bandCount = imageInfo().bandCount;
    return forSceneSubblocks(imageInfo(), rect, level,
                             [&](std::uint8_t, std::uint32_t, bool needed) {
                                 if (needed)
                                     count += bandCount;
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
        if (level >= usable)
            return Status::Ok; // nothing coarser: fetch what fits
        scene = IntRect{scene.x0 / 2, scene.y0 / 2, scene.x1 / 2, scene.y1 / 2};
        ++level;
    }
}

int WX3ClientPlaneStore::buildRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body,
                                   bool data) {
    PXCriticalSectionLock hold(m_section);
    if (!m_cache)
        return Status::WX3BadState;
    IntRect scene = rect;
    if (const int status = fitScene(scene, level))
        return status;
    const std::uint16_t bandCount = imageInfo().bandCount;
    return forSceneSubblocks(
        imageInfo(), scene, level, [&](std::uint8_t subband, std::uint32_t subblock, bool needed) {
            if (!needed)
                return body.addRun(std::uint64_t(bandCount) * kPlanesPerBand, false);
            for (std::uint16_t band = 0; band < bandCount; ++band) {
                const WX3ComponentDatum* datum = lookup({subblock, band, subband});
                int status = Status::Ok;
                if (datum != nullptr && datum->isKnownEmpty()) {
                    status = body.addRun(kPlanesPerBand, false);
                } else if (datum == nullptr || datum->component() == nullptr) {
                    status = body.addRun(kPlanesPerBand, true);
                } else if (data) {
                    status = addMissingData(*datum->component(), body);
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
        });
}

int WX3ClientPlaneStore::buildRequestRuns(const IntRect& rect, int level,
                                          WX3RequestBodyWriter& body) {
    return buildRuns(rect, level, body, false);
}

int WX3ClientPlaneStore::buildDataRuns(const IntRect& rect, int level, WX3RequestBodyWriter& body) {
    return buildRuns(rect, level, body, true);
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

int WX3ClientPlaneStore::takeReply(WX3RequestBody& runs, WX3RecordInput& records, bool& stored) {
    stored = false;
    WX3PlaneDescIter walk;
    if (!walk.init(imageInfo(), runs.kind()))
        return Status::WX3NotFound;
    if (const int status = runs.rewind())
        return status;
    PXCriticalSectionLock hold(m_section);
    if (!m_cache)
        return Status::WX3BadState;
    const std::uint8_t keyWidth = imageInfo().keyIndexWidth;
    int status = Status::Ok;
    walk.start();
    while (status == Status::Ok && !runs.atEnd()) {
        std::uint64_t count = 0;
        bool requested = false;
        if ((status = runs.readRun(count, requested)) != Status::Ok)
            break;
        if (!requested) {
            walk.advance(count);
            continue;
        }
        for (std::uint64_t i = 0; i < count && status == Status::Ok; ++i, walk.next()) {
            // Runs past the image's descriptors belong to another image.
            if (walk.isDone()) {
                status = Status::WX3NotFound;
                break;
            }
            const WX3PlaneDesc desc = walk.current();
            const WX3ComponentDesc key = desc.component();
            WX3ComponentDatum* datum = lookup(key);
            if (datum != nullptr && datum->component() != nullptr) {
                status = datum->component()->readRecord(desc.plane, records, keyWidth);
                stored = stored || status == Status::Ok;
                continue;
            }
            WX3PlaneRecord record;
            bool hasHeader = false;
            bool hasData = false;
            if ((status = readReplyRecord(records, keyWidth, record, hasHeader, hasData)) !=
                Status::Ok)
                break;
            if (hasHeader || hasData) {
                status = storeRecord(key, desc.plane, record);
                stored = stored || status == Status::Ok;
            } else if (datum == nullptr) {
                if (!m_cache->insert(key, WX3ComponentDatum::knownEmpty()))
                    status = Status::WX3NoMemory;
                stored = stored || status == Status::Ok;
            }
        }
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
