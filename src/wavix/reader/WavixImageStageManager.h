#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageStageManager.h"
#include "wavix/reader/WavixProbe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Parvix {

class KeyProviderRegistryImp;
class PXFilePath;
class PXIOStreamInf;
class WX3Container;
class WX3FileSimpleContainer;
class WavixImageReaderInterface;
class WavixSingleImageReaderBase;

// What the manager knows of one image of its source; the level count, lock and the container
// fields are filled when the image's reader is made.
struct WavixImageEntry {
    static constexpr int KindWX2 = 1;
    static constexpr int KindWX3 = 2;
    static constexpr int KindWX4 = 3;

    std::uint32_t imageId = 0;
    int kind = 0;
    std::uint8_t levelCount = 0;
    std::uint8_t locked = 0;
    std::uint8_t distortion = 0;
    std::int32_t subblockSize = 0;
};

// The stage manager of one Wavix file or stream of any generation: it lists the images (a WX2
// file is one image; a container lists its own, the image its contents packet names apart) and
// makes a new reader of the image's kind for every stage asked for.
class WavixImageStageManager : public PXIImageStageManager {
public:
    static constexpr int MemoryDefault = 1;
    static constexpr int MemoryPartial = 2;
    static constexpr int StreamKeepOpen = 2;

    // Null when memory runs out.
    static StageRef<WavixImageStageManager> create();
    ~WavixImageStageManager() override;

    // 50613 when the file cannot be opened; else as openStream.
    [[nodiscard]] int openFile(const PXFilePath& path, int memoryOption, int streamOption);
    // The stream stays the caller's and must outlive the manager. 3 without a stream, 50607 for
    // a short stream or another magic, 50614 for an unknown generation, 50617 for a LiDAR file,
    // 50612 for an image type no reader serves; the container's and the estimate's statuses.
    [[nodiscard]] int openStream(PXIOStreamInf* stream, int memoryOption, int streamOption);

    std::array<std::uint8_t, 4> versionBytes() const { return m_version; }
    std::optional<WavixImageEntry> imageEntry(std::uint32_t index) const;
    std::optional<WavixImageEntry> contentsEntry() const;
    std::uint32_t entryCount() const { return std::uint32_t(m_entries.size()); }
    // The options the images' readers get; the memory option may have been lowered at opening.
    int memoryOption() const { return m_memoryOption; }
    int streamOption() const { return m_streamOption; }
    bool holdsWX2() const { return m_holdsWX2; }
    bool holdsWX3() const { return m_holdsWX3; }
    bool holdsWX4() const { return m_holdsWX4; }
    // Null for a WX2 file.
    WX3FileSimpleContainer* container() const { return m_container.get(); }

    // The key scope every image reader made from now on shares (the image reader's), so that
    // the password given to that reader opens its images. Set before the images are opened.
    void setKeyScope(std::shared_ptr<KeyProviderRegistryImp> scope) {
        m_keyScope = std::move(scope);
    }
    // Gives a reader just made, before it binds its lock, the key scope set on this manager.
    void shareKeyScope(WavixImageReaderInterface& reader) const;

    // 3 for an index at or beyond the entry count, 50612 for an entry of no known kind, else the
    // reader's failure.
    [[nodiscard]] int createStage(std::uint32_t index, PXIImageStage*& stage) override;
    // None and 0 without a contents entry.
    [[nodiscard]] int createContentsStage(PXIImageStage*& stage) override;

protected:
    WavixImageStageManager() = default;

    // Lowers memory option 1 to 2 when the full models of the container's images would take more
    // than kWX3PartialModelBytes together.
    [[nodiscard]] virtual int selectMemoryOption();
    [[nodiscard]] virtual int createWX2Reader(std::uint32_t imageId,
                                              StageRef<WavixSingleImageReaderBase>& reader);
    [[nodiscard]] virtual int createWX3Reader(std::uint32_t imageId,
                                              StageRef<WavixSingleImageReaderBase>& reader);
    [[nodiscard]] virtual int createWX4Reader(std::uint32_t imageId,
                                              StageRef<WavixSingleImageReaderBase>& reader);
    // For a manager of another source: lists the images of `listing` (null: one WX2 image) and
    // keeps the version bytes the front end identifies the source by.
    [[nodiscard]] int listImages(const WX3Container* listing,
                                 const std::array<std::uint8_t, 4>& version, int memoryOption,
                                 int streamOption);
    void setMemoryOption(int memoryOption) { m_memoryOption = memoryOption; }

private:
    [[nodiscard]] int openOver(int memoryOption, int streamOption);
    [[nodiscard]] int buildImageList(const WX3Container* listing, int memoryOption,
                                     int streamOption);
    [[nodiscard]] int estimateFullModels(std::uint64_t& bytes);
    [[nodiscard]] int createEntryReader(WavixImageEntry& entry, PXIImageStage*& stage);

    // The stream: the manager's own when it opened the file, else the caller's (held without
    // ownership).
    std::shared_ptr<PXIOStreamInf> m_stream;
    std::shared_ptr<KeyProviderRegistryImp> m_keyScope;
    bool m_ownsStream = false;
    int m_memoryOption = 0;
    int m_streamOption = 0;
    std::array<std::uint8_t, 4> m_version{};
    std::unique_ptr<WX3FileSimpleContainer> m_container;
    std::vector<WavixImageEntry> m_entries;
    std::optional<WavixImageEntry> m_contents;
    bool m_holdsWX2 = false;
    bool m_holdsWX3 = false;
    bool m_holdsWX4 = false;
    // Guards the entries' reader-filled fields: stages are asked for from several threads (a
    // mosaic's images on the pool's workers). A leaf: nothing is called while it is held.
    mutable std::mutex m_entryLock;
};

} // namespace Parvix
