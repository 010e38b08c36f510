#include "wavix/reader/WavixImageReader.h"

#include "core/PXStatus.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/reader/WavixImageStageManager.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <algorithm>
#include <new>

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

int WavixImageReader::openFile(const PXFilePath& path, bool lookForWorldFile, int memoryOption,
                               int streamOption) {
    m_manager = WavixImageStageManager::create();
    if (!m_manager)
        return Status::NoMemory;
    if (const int status = m_manager->openFile(path, memoryOption, streamOption))
        return status;
    if (const int status = initFromManager())
        return status;
    if (!lookForWorldFile)
        return Status::Ok;
    const PXIGeoCoordinates* current = geoCoordinates();
    PXIGeoCoordinates placed = current ? *current : PXIGeoCoordinates();
    bool found = false;
    // A world file that is missing or cannot be read leaves the image where it is.
    if (placed.readWorldFileFor(path, true, found) == Status::Ok && found)
        (void)setGeoCoordinates(placed);
    return Status::Ok;
}

int WavixImageReader::openStream(PXIOStreamInf* stream, PXIOStreamInf* worldFile, int memoryOption,
                                 int streamOption) {
    m_manager = WavixImageStageManager::create();
    if (!m_manager)
        return Status::NoMemory;
    if (const int status = m_manager->openStream(stream, memoryOption, streamOption))
        return status;
    if (const int status = initFromManager())
        return status;
    if (!worldFile)
        return Status::Ok;
    const PXIGeoCoordinates* current = geoCoordinates();
    PXIGeoCoordinates placed = current ? *current : PXIGeoCoordinates();
    if (placed.readWorldFile(*worldFile) == Status::Ok)
        (void)setGeoCoordinates(placed);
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
        if (const int status = m_manager->createStage(0, created))
            return status;
        StageRef<PXIImageStage> stage = StageRef<PXIImageStage>::adopt(created);
        m_single.assign(dynamic_cast<WavixSingleImageReaderBase*>(created));
        previous = stage.get();
        if (const int status = initialize(previous))
            return status;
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

WX2ImageReader* WavixImageReader::wx2Reader() const {
    const std::optional<WavixImageEntry> entry =
        m_manager ? m_manager->imageEntry(0) : std::nullopt;
    if (!m_single || !entry || entry->kind != WavixImageEntry::KindWX2)
        return nullptr;
    return dynamic_cast<WX2ImageReader*>(m_single.get());
}

WX4SingleImageReader* WavixImageReader::wx4Reader() const {
    const std::optional<WavixImageEntry> entry =
        m_manager ? m_manager->imageEntry(0) : std::nullopt;
    if (!m_single || !entry || entry->kind != WavixImageEntry::KindWX4)
        return nullptr;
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
