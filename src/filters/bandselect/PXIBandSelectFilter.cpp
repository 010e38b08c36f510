/*
 * Builds each output band from one band of some upstream stage; several stages, or the same band
 * twice, may be drawn on. A configured map, set by initialize or setBandMap, goes through
 * setUpBands. That step groups the map by stage, takes the output sample type from the first
 * stage, and carries range, background, no-data and input metadata across. Each read builds a
 * separate active map for just the requested bands. decodeBegin groups it and begins a read on
 * each stage, decodeStrip lets each stage fill its planes, then copies duplicates and zeroes
 * stageless bands, and decodeEnd ends the reads.
 */
#include "filters/bandselect/PXIBandSelectFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/scene/PXIBandBuffer.h"

#include <cstring>
#include <new>
#include <string>

namespace Parvix {

namespace {

using PixelGetter = const PXIPixel* (PXIImage::*)() const;
using StageUses = std::vector<std::unique_ptr<PXIBandSelectFilter::StageUse>>;

// The layout with every band at its type's minimum (or maximum); then each band whose stage has a
// `get` pixel takes that pixel's value of its source band. Values are copied as raw bytes of the
// output sample's size: the stages are expected to share the first stage's sample type.
PXIPixel carriedPixel(const PXIPixel& layout, const PXIBandSelectFilter::BandMap& map,
                      PixelGetter get, bool atMaximum) {
    PXIPixel pixel(layout);
    if (atMaximum)
        pixel.setToMaximum();
    else
        pixel.setToMinimum();
    for (std::uint16_t i = 0; i < map.entryCount() && i < pixel.numBands(); ++i) {
        const auto& entry = map.entries[i];
        if (!entry.stage)
            continue;
        // Calls the getter on the entry's stage. A stage without that pixel, or with fewer bands,
        // leaves the band at its starting extreme.
        const PXIPixel* source = (entry.stage.get()->*get)();
        if (source && entry.band < source->numBands())
            pixel.sample(i).setValueBytes(source->sample(entry.band).valueData());
    }
    return pixel;
}

// True when at least one grouped stage answers a non-null pixel for `get`.
bool anyStageHas(const StageUses& uses, PixelGetter get) {
    for (const auto& use : uses)
        if ((use->stage.get()->*get)())
            return true;
    return false;
}

} // namespace

// Null when memory runs out; the constructor is private.
PXIBandSelectFilter* PXIBandSelectFilter::create() {
    return new (std::nothrow) PXIBandSelectFilter;
}

int PXIBandSelectFilter::initialize(PXIImageStage* upstream, const std::uint16_t* bands,
                                    std::uint16_t count, PXColorScheme scheme) {
    // A null list is accepted only for zero bands.
    if (!bands && count > 0)
        return Status::NullArgument;
    const int status = statusOfVoid([&] {
        // Built aside and moved in, so a failure leaves the earlier map in place.
        auto map = std::make_unique<BandMap>();
        map->entries.resize(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            // Every entry reads from the one upstream stage. A null upstream groups no stage, so
            // setUpBands answers FilterNoResamplerOrStage.
            map->entries[i].stage.assign(upstream);
            map->entries[i].band = bands[i];
        }
        m_configuredMap = std::move(map);
    });
    if (status != Status::Ok)
        return status;
    return setUpBands(count, scheme, true);
}

int PXIBandSelectFilter::bandMap(std::uint16_t* out) const {
    // Only a map drawing on a single stage can be told as plain band numbers; `out` needs
    // entryCount slots.
    if (!m_configuredMap || m_configuredMap->stageCount() != 1)
        return Status::BandMapNotSingleStage;
    if (!out)
        return Status::NullArgument;
    for (std::uint16_t i = 0; i < m_configuredMap->entryCount(); ++i)
        out[i] = m_configuredMap->entries[i].band;
    return Status::Ok;
}

int PXIBandSelectFilter::setBandMap(const std::uint16_t* bands) {
    if (!m_configuredMap || m_configuredMap->stageCount() != 1)
        return Status::BandMapNotSingleStage;
    if (!bands)
        return Status::NullArgument;
    // Repoints every entry at the first grouped stage before taking `bands`, which must hold
    // entryCount values.
    PXIImageStage* stage = m_configuredMap->stageUses.front()->stage.get();
    for (std::uint16_t i = 0; i < m_configuredMap->entryCount(); ++i) {
        m_configuredMap->entries[i].stage.assign(stage);
        m_configuredMap->entries[i].band = bands[i];
    }
    // Keeps the current colour scheme. Passing false leaves the previous stage and the metadata as
    // they are.
    const PXColorScheme scheme = m_pixelProps ? m_pixelProps->colorScheme() : PXColorSchemeNone;
    return setUpBands(m_configuredMap->entryCount(), scheme, false);
}

PXIImageStage* PXIBandSelectFilter::firstStage() const {
    if (!m_configuredMap || m_configuredMap->stageUses.empty())
        return nullptr;
    return m_configuredMap->stageUses.front()->stage.get();
}

int PXIBandSelectFilter::setUpBands(std::uint16_t count, PXColorScheme scheme,
                                    bool adoptFirstStage) {
    if (!m_configuredMap)
        return Status::FilterNoResamplerOrStage;
    // Regrouping also checks each band against its stage's band count.
    if (const int status = m_configuredMap->groupByStage())
        return status;
    PXIImageStage* first = firstStage();
    if (!first || !first->pixelProps())
        return Status::FilterNoResamplerOrStage;
    // Only initialize adopts the first stage as the previous stage and takes its metadata.
    if (adoptFirstStage) {
        if (const int status = PXIOverrideMetadataData::setMetadata(first->metadata()))
            return status;
        if (const int status = PXIImageFilter::initialize(first))
            return status;
    }
    const int status = statusOf(
        [&] { return setPixelProps(PXIPixel(scheme, count, first->pixelProps()->sampleType())); });
    if (status != Status::Ok)
        return status;
    if (const int rangeStatus = carryRangeOver())
        return rangeStatus;
    // A stage that cannot take the height reads with its own; the read still works.
    const int rows = first->stripHeight();
    // Puts every stage on the first stage's strip height so that their strips line up row for row.
    for (const auto& use : m_configuredMap->stageUses)
        (void)use->stage->setStripHeight(rows);
    if (const int backgroundStatus = carryBackgroundOver())
        return backgroundStatus;
    return carryInputOver();
}

int PXIBandSelectFilter::carryRangeOver() {
    return statusOf([&] {
        // The minimum starts at the type's minimum and the maximum at its maximum, so a band that
        // no stage gives a range for spans the whole type.
        const PXIPixel minimum =
            carriedPixel(*m_pixelProps, *m_configuredMap, &PXIImage::minDynamicRange, false);
        const PXIPixel maximum =
            carriedPixel(*m_pixelProps, *m_configuredMap, &PXIImage::maxDynamicRange, true);
        return PXIOverridePixelPropsData::setDynamicRange(minimum, maximum);
    });
}

int PXIBandSelectFilter::carryBackgroundOver() {
    return statusOf([&] {
        const StageUses& uses = m_configuredMap->stageUses;
        // Background and no-data are each set only if some stage has one. Bands from stages
        // without it get the type's minimum.
        if (anyStageHas(uses, &PXIImage::backgroundPixel)) {
            const PXIPixel background =
                carriedPixel(*m_pixelProps, *m_configuredMap, &PXIImage::backgroundPixel, false);
            if (const int status = setBackgroundPixel(&background))
                return status;
        }
        if (anyStageHas(uses, &PXIImage::noDataPixel)) {
            const PXIPixel noData =
                carriedPixel(*m_pixelProps, *m_configuredMap, &PXIImage::noDataPixel, false);
            if (const int status = setNoDataPixel(&noData))
                return status;
        }
        return Status::Ok;
    });
}

int PXIBandSelectFilter::carryInputOver() {
    // The editor below dereferences m_metadata, so setMetadata is called first when it is null.
    if (!m_metadata)
        if (const int status = PXIOverrideMetadataData::setMetadata(nullptr))
            return status;
    // Sizes add up over the grouped stages and non-empty names join with ", ": stages named a.tif
    // and b.tif give "a.tif, b.tif".
    double totalSize = 0.0;
    std::string names;
    const int status = statusOfVoid([&] {
        for (const auto& use : m_configuredMap->stageUses) {
            const PXIMetadataDatabase* database = use->stage->metadata();
            if (!database)
                continue;
            const PXIMetadataView view(*database);
            double size = 0.0;
            if (view.inputFileSize(size) == Status::Ok)
                totalSize += size;
            const char* name = nullptr;
            if (view.inputName(name) == Status::Ok && name && *name) {
                if (!names.empty())
                    names += ", ";
                names += name;
            }
        }
    });
    if (status != Status::Ok)
        return status;
    PXIMetadataEditor editor(*m_metadata);
    // The total size is written even when it is 0. The name is left unchanged when no stage gave
    // one.
    if (const int sizeStatus = editor.setInputFileSize(totalSize))
        return sizeStatus;
    if (names.empty())
        return Status::Ok;
    return editor.setInputName(names.c_str());
}

PXModificationFlags PXIBandSelectFilter::modifications(const PXISceneRect& scene) const {
    if (!m_configuredMap || m_configuredMap->stageUses.empty())
        return PXModUnknown;
    PXModificationFlags flags = 0;
    for (const auto& use : m_configuredMap->stageUses)
        flags |= use->stage->modifications(scene);
    // The bands count as in order only for one stage with each source band k at output k. Bands
    // {0, 1, 2} of a 3-band stage are in order. {2, 1, 0} is reordered, and so is {0, 1} of that
    // stage, because outputOf[2] is -1.
    bool inOrder = m_configuredMap->stageUses.size() == 1;
    if (inOrder) {
        const std::vector<int>& outputOf = m_configuredMap->stageUses.front()->outputOf;
        for (std::size_t k = 0; k < outputOf.size(); ++k)
            inOrder = inOrder && outputOf[k] == static_cast<int>(k);
    }
    return inOrder ? flags : flags | PXModReorderedBands;
}

int PXIBandSelectFilter::stripHeight() const {
    const PXIImageStage* first = firstStage();
    // The height follows the first stage, which setUpBands passed on to the others.
    return first ? first->stripHeight() : PXIImageFilter::stripHeight();
}

int PXIBandSelectFilter::setStripHeight(int rows) {
    if (!m_configuredMap)
        return PXIImageFilter::setStripHeight(rows);
    // Stops at the first stage that refuses; the stages before it keep the new height.
    for (const auto& use : m_configuredMap->stageUses)
        if (const int status = use->stage->setStripHeight(rows))
            return status;
    return Status::Ok;
}

std::int64_t PXIBandSelectFilter::sceneSizeKB(const PXISceneRect& scene) const {
    if (!m_configuredMap)
        return 0;
    std::int64_t total = 0;
    for (const auto& use : m_configuredMap->stageUses) {
        const std::int64_t used = use->readPixel.numBands();
        const std::int64_t bands = static_cast<std::int64_t>(use->outputOf.size());
        // Each stage's estimate is scaled by the share of its bands that are read: 3 of 4 bands of
        // a 1000 KB scene count 750 KB. Multiplying before dividing keeps integer precision.
        if (used > 0 && bands > 0)
            total += use->stage->sceneSizeKB(scene) * used / bands;
    }
    return total;
}

int PXIBandSelectFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // Cleared first, so a read that fails before the new map is built leaves no active map.
    m_activeMap.reset();
    if (!m_configuredMap)
        return Status::FilterNoResamplerOrStage;
    const int status = statusOf([&] {
        auto map = std::make_unique<BandMap>();
        map->entries.resize(requested.numBands());
        for (std::uint16_t i = 0; i < requested.numBands(); ++i) {
            // Requested band i is this stage's output band `band`, so it takes that configured
            // entry: configured {S:3, S:1} with request {1} reads only band 1 of S.
            const std::uint16_t band = requested.sample(i).bandIndex();
            if (band >= m_configuredMap->entryCount())
                return Status::BandCountsDiffer;
            map->entries[i].stage = m_configuredMap->entries[band].stage;
            map->entries[i].band = m_configuredMap->entries[band].band;
        }
        m_activeMap = std::move(map);
        return Status::Ok;
    });
    if (status != Status::Ok)
        return status;
    // Regrouped so that each stage reads only the requested bands.
    if (const int groupStatus = m_activeMap->groupByStage())
        return groupStatus;
    // Each stage's read begins with its own read layout; the first failure ends the loop.
    for (const auto& use : m_activeMap->stageUses)
        if (const int readStatus = use->stage->readBegin(use->readPixel, scene))
            return readStatus;
    return Status::Ok;
}

int PXIBandSelectFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_activeMap)
        return Status::Failure;
    for (const auto& use : m_activeMap->stageUses) {
        // The stage writes its bands straight into the output planes that take them first.
        const int status = statusOf([&] {
            std::vector<void*> planes;
            planes.reserve(use->readPixel.numBands());
            // Planes are listed in outputOf order, which is ascending source band, matching the
            // order groupByStage gave readPixel. The view shares the strip's memory and row
            // stride.
            for (const int output : use->outputOf)
                if (output >= 0)
                    planes.push_back(strip.bandData(static_cast<std::uint16_t>(output)));
            PXIBandBuffer view(use->readPixel, strip.width(), strip.height(), planes.data(),
                               strip.rowStride());
            return use->stage->readStrip(view, stripScene);
        });
        if (status != Status::Ok)
            return status;
    }
    // sameAs always names an earlier entry, already filled by its stage, so copying in order is
    // enough. Stageless bands become zero bytes.
    for (std::uint16_t c = 0; c < m_activeMap->entryCount() && c < strip.bandCount(); ++c) {
        const BandEntry& entry = m_activeMap->entries[c];
        const std::size_t rowBytes = std::size_t(strip.width()) * strip.sampleBytes(c);
        if (entry.stage && entry.sameAs >= 0) {
            const auto source = static_cast<std::uint16_t>(entry.sameAs);
            for (std::uint32_t r = 0; r < strip.height(); ++r)
                std::memcpy(strip.rowData(c, r), strip.rowData(source, r), rowBytes);
        } else if (!entry.stage) {
            for (std::uint32_t r = 0; r < strip.height(); ++r)
                std::memset(strip.rowData(c, r), 0, rowBytes);
        }
    }
    return Status::Ok;
}

int PXIBandSelectFilter::decodeEnd() {
    // There is nothing to end without an active map. The map is kept after the stages' reads end.
    if (!m_activeMap)
        return Status::Ok;
    for (const auto& use : m_activeMap->stageUses)
        if (const int status = use->stage->readEnd())
            return status;
    return Status::Ok;
}

} // namespace Parvix
