/*
 * Opens one Wavix source, lists its images, and builds a reader for each stage that is asked for.
 * openFile or openStream installs m_stream, then openOver reads and classifies the header. A WX2
 * file goes straight to buildImageList as a single entry. A WX3 or WX4 file is first opened as a
 * WX3FileSimpleContainer, and its image list feeds buildImageList. buildImageList fills m_entries,
 * keeps the contents image apart, and ends in selectMemoryOption, which may lower the memory
 * option. Later, createStage and createContentsStage dispatch on the entry kind to the
 * createWX*Reader methods and write each reader's levels and lock back into the entry under
 * m_entryLock.
 */
#include "wavix/reader/WavixImageStageManager.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOFileStream.h"
#include "wavix/reader/WX3SingleImageReader.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/wx2/WX2ImageReader.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3HeaderPacket.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3Packet.h"

#include <limits>
#include <new>

namespace Parvix {

namespace {

// More images than this cannot be listed: their entries alone would fill memory.
constexpr std::uint64_t MostImages = std::uint64_t(1) << 28;

// The entry kind of a container's image-list type; 0 for a type no reader serves.
int kindOfImageType(int imageType) {
    switch (imageType) {
    case WX3ImageTypeWX3:
        return WavixImageEntry::KindWX3;
    case WX3ImageTypeWX2:
        return WavixImageEntry::KindWX2;
    case WX3ImageTypeWX4:
        return WavixImageEntry::KindWX4;
    // Any other type maps to 0, which buildImageList turns into WavixBadImageKind for the whole
    // listing.
    default:
        return 0;
    }
}

// Compares b with the room left above a rather than testing a + b, which would wrap: a = max - 1
// and b = 5 yield max instead of 3.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

} // namespace

StageRef<WavixImageStageManager> WavixImageStageManager::create() {
    // The nothrow new yields null when allocation fails, and create then returns that null as the
    // header states.
    return StageRef<WavixImageStageManager>::adopt(new (std::nothrow) WavixImageStageManager);
}

WavixImageStageManager::~WavixImageStageManager() {
    // The entries and the container go before the stream is closed, because the container was
    // built over *m_stream; only a stream this manager opened itself is closed.
    m_entries.clear();
    m_contents.reset();
    m_container.reset();
    if (m_stream && m_ownsStream && m_stream->isOpened())
        (void)m_stream->close();
}

int WavixImageStageManager::openFile(const PXFilePath& path, int memoryOption, int streamOption) {
    std::unique_ptr<PXIOStreamInf> file = openFileStream(path, "rb");
    if (!file)
        return Status::WavixFileUnopenable;
    if (const int status = statusOfVoid([&] { m_stream = std::move(file); }))
        return status;
    m_ownsStream = true;
    const int status = openOver(memoryOption, streamOption);
    // On failure everything opened here is undone, container first since it refers to the stream,
    // so that no stream and no ownership are left behind.
    if (status != Status::Ok) {
        m_container.reset();
        if (m_stream->isOpened())
            (void)m_stream->close();
        m_stream.reset();
        m_ownsStream = false;
    }
    return status;
}

int WavixImageStageManager::openStream(PXIOStreamInf* stream, int memoryOption, int streamOption) {
    if (!stream)
        return Status::OutOfRange;
    // The caller's: held without ownership.
    if (const int status = statusOfVoid(
            [&] { m_stream = std::shared_ptr<PXIOStreamInf>(stream, [](PXIOStreamInf*) {}); }))
        return status;
    m_ownsStream = false;
    return openOver(memoryOption, streamOption);
}

int WavixImageStageManager::openOver(int memoryOption, int streamOption) {
    WavixHeader header{};
    if (const int status = readWavixHeader(*m_stream, header))
        return status;
    int generation = 0;
    bool raster = false;
    if (const int status = classifyWavixHeader(header, generation, raster))
        return status;
    if (!raster)
        return Status::WavixNotRaster;
    // Bytes 4 to 7, the four version bytes, become m_version.
    std::copy(header.begin() + 4, header.end(), m_version.begin());
    // A WX2 file has no container; the null listing makes buildImageList list one WX2 entry with
    // image id 0.
    if (generation == WavixGeneration2)
        return buildImageList(nullptr, memoryOption, streamOption);
    if (const int status = statusOfVoid([&] {
            // The container keeps the stream open only for StreamKeepOpen; any other option passes
            // false.
            m_container =
                std::make_unique<WX3FileSimpleContainer>(*m_stream, streamOption == StreamKeepOpen);
        }))
        return status;
    if (const int status = m_container->open()) {
        m_container.reset();
        return status;
    }
    // A WX3 or WX4 file holds an image; one that lists none (cut short at its header, say) has
    // lost its packets, and is told so rather than as a reader found for nothing.
    if (m_container->imageList().empty()) {
        m_container.reset();
        return Status::WX3ShortRead;
    }
    return buildImageList(m_container.get(), memoryOption, streamOption);
}

int WavixImageStageManager::listImages(const WX3Container* listing,
                                       const std::array<std::uint8_t, 4>& version, int memoryOption,
                                       int streamOption) {
    m_version = version;
    return buildImageList(listing, memoryOption, streamOption);
}

int WavixImageStageManager::buildImageList(const WX3Container* listing, int memoryOption,
                                           int streamOption) {
    // Without a listing there is exactly one image, the WX2 file itself.
    const std::size_t imageCount = listing ? listing->imageList().size() : 1;
    m_memoryOption = memoryOption;
    m_streamOption = streamOption;
    // The options are stored and the flags reset before any check, so a failed listing leaves no
    // flags from an earlier one.
    m_holdsWX2 = m_holdsWX3 = m_holdsWX4 = false;
    // A count at or above 2^28 is refused before reserve is even tried.
    if (imageCount >= MostImages)
        return Status::NoMemory;
    if (const int status = statusOfVoid([&] {
            m_entries.clear();
            m_entries.reserve(imageCount);
        }))
        return status;
    if (!listing) {
        m_entries.push_back({0, WavixImageEntry::KindWX2});
        m_holdsWX2 = true;
    } else {
        for (const WX3ImageDesc& image : listing->imageList()) {
            const int kind = kindOfImageType(image.imageType);
            if (kind == 0)
                return Status::WavixBadImageKind;
            // The image whose id equals the container's contents id goes to m_contents instead of
            // m_entries, so it is no stage; ids 1, 2 and 3 with contents id 3 give two entries.
            // Its kind still sets the holds flags.
            const WavixImageEntry entry{image.imageId, kind};
            // Reserved for every image: these pushes do not allocate.
            if (std::int64_t(image.imageId) == listing->contentsImageId())
                m_contents = entry;
            else
                m_entries.push_back(entry);
            m_holdsWX2 |= kind == WavixImageEntry::KindWX2;
            m_holdsWX3 |= kind == WavixImageEntry::KindWX3;
            m_holdsWX4 |= kind == WavixImageEntry::KindWX4;
        }
    }
    // The stage count is the entry count, so the contents image is not counted.
    setNumStages(std::uint32_t(m_entries.size()));
    return selectMemoryOption();
}

int WavixImageStageManager::selectMemoryOption() {
    // A WX2 file has no container and keeps the option it was given.
    if (!m_container)
        return Status::Ok;
    // Counted: another user of the container keeps the stream open through this.
    if (const int status = m_container->openStream())
        return status;
    std::uint64_t bytes = 0;
    // Only the default option is estimated; for any other option bytes stays 0 and nothing is
    // lowered.
    const int estimated = m_memoryOption == MemoryDefault ? estimateFullModels(bytes) : Status::Ok;
    // The stream is closed before either status is looked at, so the open made above is released
    // even when the estimate failed.
    const int closed = m_container->closeStream();
    // An estimate failure is reported ahead of a close failure.
    if (estimated != Status::Ok)
        return estimated;
    if (closed != Status::Ok)
        return closed;
    if (bytes > kWX3PartialModelBytes)
        m_memoryOption = MemoryPartial;
    return Status::Ok;
}

int WavixImageStageManager::estimateFullModels(std::uint64_t& bytes) {
    bytes = 0;
    for (const WX3ImageDesc& image : m_container->imageList()) {
        // An embedded WX2 image has no header or planeset packets and adds nothing to the
        // estimate.
        if (image.imageType == WX3ImageTypeWX2)
            continue;
        if (image.imageType != WX3ImageTypeWX3 && image.imageType != WX3ImageTypeWX4)
            return Status::WavixBadImageKind;
        WX3Packet* found = nullptr;
        if (const int status = m_container->findPacket(
                WX3PacketType(WX3PacketHeader, WX3Any, WX3Any, image.imageId), found))
            return status;
        // dynamic_cast yields null when the found packet is of another class; the check below
        // reports that as WX3BadState.
        const auto* header = dynamic_cast<const WX3HeaderPacket*>(found);
        found = nullptr;
        if (const int status = m_container->findPacket(
                WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, image.imageId), found))
            return status;
        const auto* planes = dynamic_cast<const WX3PlanesetPacket*>(found);
        if (!header || !header->imageInfo() || !planes)
            return Status::WX3BadState;
        const WX3ImageInfo& info = *header->imageInfo();
        // Both the products and the sum saturate: an image too large to count must never pass
        // for a small one and keep the full model.
        bytes = saturatingAdd(bytes, wx3FullModelEstimate(info.planeCount, info.totalSubblocks(),
                                                          info.bandCount, planes->recordCount()));
    }
    return Status::Ok;
}

std::optional<WavixImageEntry> WavixImageStageManager::imageEntry(std::uint32_t index) const {
    // The entry is copied out under the lock, so a caller never sees it half written by
    // createEntryReader.
    const std::lock_guard lock(m_entryLock);
    if (index >= m_entries.size())
        return std::nullopt;
    return m_entries[index];
}

std::optional<WavixImageEntry> WavixImageStageManager::contentsEntry() const {
    const std::lock_guard lock(m_entryLock);
    return m_contents;
}

int WavixImageStageManager::createStage(std::uint32_t index, PXIImageStage*& stage) {
    stage = nullptr;
    // An index at or past the entry count yields OutOfRange, with stage left null.
    if (index >= m_entries.size())
        return Status::OutOfRange;
    return createEntryReader(m_entries[index], stage);
}

int WavixImageStageManager::createContentsStage(PXIImageStage*& stage) {
    stage = nullptr;
    // With no contents image, stage stays null and the status is Ok.
    if (!m_contents)
        return Status::Ok;
    // The reader of the contents image's own kind: it may be a WX3 or an embedded WX2 image.
    return createEntryReader(*m_contents, stage);
}

int WavixImageStageManager::createEntryReader(WavixImageEntry& entry, PXIImageStage*& stage) {
    StageRef<WavixSingleImageReaderBase> reader;
    int status = Status::Ok;
    switch (entry.kind) {
    case WavixImageEntry::KindWX4:
        status = createWX4Reader(entry.imageId, reader);
        break;
    case WavixImageEntry::KindWX3:
        status = createWX3Reader(entry.imageId, reader);
        break;
    case WavixImageEntry::KindWX2:
        status = createWX2Reader(entry.imageId, reader);
        break;
    default:
        return Status::WavixBadImageKind;
    }
    if (status != Status::Ok)
        return status;
    {
        const std::lock_guard lock(m_entryLock);
        // Zeroed first, so a reader that is not a WX3SingleImageReader leaves no values from an
        // earlier reader of this entry.
        entry.distortion = 0;
        entry.subblockSize = 0;
        if (const auto* wx3 = dynamic_cast<const WX3SingleImageReader*>(reader.get())) {
            entry.distortion = wx3->imageInfo().distortion;
            entry.subblockSize = wx3->imageInfo().subblockSize;
        }
        entry.locked = reader->isLocked() ? 1 : 0;
        // The reader's level count is narrowed to uint8 to fit the entry.
        entry.levelCount = std::uint8_t(reader->resolutionLevels());
    }
    // stage takes the reader only after every step succeeded; on any failure above it stays null.
    stage = reader.detach();
    return Status::Ok;
}

void WavixImageStageManager::shareKeyScope(WavixImageReaderInterface& reader) const {
    // Nothing is shared when no key scope was set.
    if (m_keyScope)
        reader.shareKeyScope(m_keyScope);
}

int WavixImageStageManager::createWX2Reader(std::uint32_t imageId,
                                            StageRef<WavixSingleImageReaderBase>& out) {
    StageRef<WX2ImageReader> reader = WX2ImageReader::create();
    if (!reader)
        return Status::NoMemory;
    // A plain WX2 file's reader shares the manager's stream without owning it. Inside a container,
    // the reader gets the image's own substream and owns it.
    std::shared_ptr<PXIOStreamInf> stream = m_stream;
    bool owns = false;
    if (m_container) {
        std::unique_ptr<PXIOStreamInf> sub;
        if (const int status = m_container->wx2SubStream(imageId, sub))
            return status;
        if (const int status = statusOfVoid([&] { stream = std::move(sub); }))
            return status;
        owns = true;
    }
    // The key scope is shared before open, as shareKeyScope requires it before the reader binds
    // its lock.
    shareKeyScope(*reader);
    if (const int status =
            reader->open(this, std::move(stream), owns, nullptr, m_memoryOption, m_streamOption))
        return status;
    out.assign(reader.get());
    return Status::Ok;
}

namespace {

template <class Reader>
int createContainerReader(WavixImageStageManager& manager, WX3FileSimpleContainer* container,
                          std::uint32_t imageId, StageRef<WavixSingleImageReaderBase>& out) {
    StageRef<Reader> reader = Reader::create();
    if (!reader)
        return Status::NoMemory;
    // The key scope is given before init for the same reason as in createWX2Reader.
    manager.shareKeyScope(*reader);
    if (const int status = reader->init(&manager, container, imageId, nullptr,
                                        manager.memoryOption(), manager.streamOption()))
        return status;
    // out is assigned only after init succeeds, so a failed reader is dropped along with the local
    // ref.
    out.assign(reader.get());
    return Status::Ok;
}

} // namespace

int WavixImageStageManager::createWX3Reader(std::uint32_t imageId,
                                            StageRef<WavixSingleImageReaderBase>& out) {
    return createContainerReader<WX3SingleImageReader>(*this, m_container.get(), imageId, out);
}

int WavixImageStageManager::createWX4Reader(std::uint32_t imageId,
                                            StageRef<WavixSingleImageReaderBase>& out) {
    return createContainerReader<WX4SingleImageReader>(*this, m_container.get(), imageId, out);
}

} // namespace Parvix
