#include "wavix/reader/WavixImageReader.h"

#include "core/PXSideFileStatus.h"
#include "core/PXStatus.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/reader/WavixImageStageManager.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Parvix {

namespace {

constexpr int StripRows = 64;
// The mosaic's merge: per pixel, within this tolerance of the no-data pixel.
constexpr int MergeMode = 1;
constexpr double MergeTolerance = 16.0;

} // namespace

StageRef<WavixImageReader> WavixImageReader::create() {
    return StageRef<WavixImageReader>::adopt(new (std::nothrow) WavixImageReader);
}

WavixImageReader::~WavixImageReader() {
    releasePreviousStage();
    m_mosaic.reset();
    m_single.reset();
    m_manager.reset();
}

template <class Open>
int WavixImageReader::openWith(Open&& open) {
    m_manager = WavixImageStageManager::create();
    if (!m_manager)
        return Status::NoMemory;
    // The images are opened by the password given to this reader, which they share.
    m_manager->setKeyScope(keyScope());
    if (const int status = open(*m_manager))
        return status;
    return initFromManager();
}

bool WavixImageReader::acceptsPassword(KeyProvider& provider) {
    if (WavixSingleImageReaderBase* image = single())
        return image->wouldAcceptPassword(provider);
    if (!m_manager)
        return true;
    // A mosaic refuses only a password that every locked image refuses. One that opens some of
    // them is taken, or images locked with different passwords could never be opened at all:
    // the images it does not open stay locked and read as they would without it. Images without
    // a lock have no say.
    bool refused = false;
    for (std::uint32_t i = 0; i < m_manager->entryCount(); ++i) {
        const std::optional<WavixImageEntry> entry = m_manager->imageEntry(i);
        if (!entry || !entry->locked)
            continue;
        PXIImageStage* created = nullptr;
        // Cannot tell: reading that image reports why it does not open.
        if (m_manager->createStage(i, created) != Status::Ok)
            return true;
        const StageRef<PXIImageStage> stage = StageRef<PXIImageStage>::adopt(created);
        auto* image = dynamic_cast<WavixSingleImageReaderBase*>(stage.get());
        if (!image || image->wouldAcceptPassword(provider))
            return true;
        refused = true;
    }
    return !refused;
}

void WavixImageReader::passwordTaken() {
    if (WavixSingleImageReaderBase* image = single())
        image->holderTookPassword();
}

int WavixImageReader::openOver(StageRef<WavixImageStageManager> manager) {
    m_manager = std::move(manager);
    return initFromManager();
}

template <class Read>
void WavixImageReader::placeByWorldFile(Read&& read) {
    const PXIGeoCoordinates* current = geoCoordinates();
    PXIGeoCoordinates placed = current ? *current : PXIGeoCoordinates();
    // A world file that is missing or cannot be read leaves the image where it is.
    if (read(placed))
        (void)setGeoCoordinates(placed);
}

int WavixImageReader::openFile(const PXFilePath& path, bool lookForWorldFile, int memoryOption,
                               int streamOption) {
    if (const int status = openWith([&](WavixImageStageManager& manager) {
            return manager.openFile(path, memoryOption, streamOption);
        }))
        return status;
    if (lookForWorldFile) {
        placeByWorldFile([&](PXIGeoCoordinates& placed) {
            bool found = false;
            const int status = placed.readWorldFileFor(path, true, found);
            if (Status::isLeftOutSideFile(status))
                m_leftOutSideFile = status;
            return status == Status::Ok && found;
        });
    }
    return Status::Ok;
}

int WavixImageReader::openStream(PXIOStreamInf* stream, PXIOStreamInf* worldFile, int memoryOption,
                                 int streamOption) {
    if (const int status = openWith([&](WavixImageStageManager& manager) {
            return manager.openStream(stream, memoryOption, streamOption);
        }))
        return status;
    if (worldFile) {
        placeByWorldFile([&](PXIGeoCoordinates& placed) {
            return placed.readWorldFile(*worldFile) == Status::Ok;
        });
    }
    return Status::Ok;
}

int WavixImageReader::initFromManager() {
    const std::array<std::uint8_t, 4> version = m_manager->versionBytes();
    const Identification identification{'w',        'a',        'v',        'x',
                                        version[0], version[1], version[2], version[3]};
    if (const int status =
            setReaderInfo(m_manager->memoryOption(), m_manager->streamOption(), identification))
        return status;
    PXIImageStage* previous = nullptr;
    if (m_manager->numStages() < 2) {
        PXIImageStage* created = nullptr;
        // A container whose only image is the one its contents packet names (the packet indexes
        // a single image's packets) shows that image.
        const bool onlyContents = m_manager->numStages() == 0 && m_manager->contentsEntry();
        const int made = onlyContents ? m_manager->createContentsStage(created)
                                      : m_manager->createStage(0, created);
        if (made != Status::Ok)
            return made;
        StageRef<PXIImageStage> stage = StageRef<PXIImageStage>::adopt(created);
        m_single.assign(dynamic_cast<WavixSingleImageReaderBase*>(created));
        previous = stage.get();
        if (const int status = initialize(previous))
            return status;
        if (onlyContents) {
            m_levels = m_manager->contentsEntry()->levelCount;
            m_locked = m_manager->contentsEntry()->locked != 0;
        }
    } else {
        m_mosaic = StageRef<PXIMosaicFilter>::adopt(PXIMosaicFilter::create());
        if (!m_mosaic)
            return Status::NoMemory;
        m_mosaic->setReleaseTilesAfterUse(true);
        if (const int status = m_mosaic->initialize(m_manager.get(), nullptr, true, true, 0))
            return status;
        m_mosaic->setMergeMode(MergeMode, MergeTolerance);
        if (const int status = initialize(m_mosaic.get()))
            return status;
    }
    if (const int status = setStripHeight(StripRows))
        return status;
    for (std::uint32_t i = 0; i < m_manager->entryCount(); ++i) {
        const std::optional<WavixImageEntry> entry = m_manager->imageEntry(i);
        if (!entry)
            continue;
        m_levels = std::max(m_levels, entry->levelCount);
        m_locked = m_locked || entry->locked != 0;
    }
    return Status::Ok;
}

// The manager makes the reader of each entry's own kind, so the reader's class tells the kind.
WX2ImageReader* WavixImageReader::wx2Reader() const {
    return dynamic_cast<WX2ImageReader*>(m_single.get());
}

WX4SingleImageReader* WavixImageReader::wx4Reader() const {
    return dynamic_cast<WX4SingleImageReader*>(m_single.get());
}

PXModificationFlags WavixImageReader::modifications(const PXISceneRect& scene) const {
    if (m_single)
        return m_single->modifications(scene);
    if (m_mosaic)
        return m_mosaic->modifications(scene);
    return PXModUnknown;
}

std::int64_t WavixImageReader::sceneSizeKB(const PXISceneRect& scene) const {
    if (m_single)
        return m_single->sceneSizeKB(scene);
    if (m_mosaic)
        return m_mosaic->sceneSizeKB(scene);
    return 0;
}

} // namespace Parvix
