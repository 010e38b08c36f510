#pragma once

#include "wavix/decode/WX3PlaneInfoTool.h"
#include "wavix/wx3/WX3PlaneSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIOStreamInf;
class WX3FilePlaneReader;
class WX3FilePlaneStore;
class WX3FileSimpleContainer;
class WX3FileSimpleImageSource;

// The plane source of a container file or downloaded stream: a file plane store whose index is
// kept whole in memory or only per subblock row, as the memory model says. The index is the
// container's: plane sources of one image in one container (a decoder each, on as many threads)
// walk the planeset once between them.
class WX3FileSimplePlaneSource final : public WX3PlaneSource {
public:
    // memoryModel: kWX3MemoryModelFull, kWX3MemoryModelPartial or kWX3MemoryModelDefault;
    // PX_WX3_MEMORY_MODEL overrides it at every open.
    WX3FileSimplePlaneSource(WX3FileSimpleImageSource& image, int memoryModel);
    ~WX3FileSimplePlaneSource() override;

    // Builds the store's index, or takes the container's when another plane source built it.
    // 2004 without a clone of the container stream, 2015 for a planeset layout no reader knows.
    [[nodiscard]] int open() override;
    // Each client reads through its own clone of the container stream, with read-ahead when
    // WX3_USE_STREAM_BUFFERS is set at the call.
    std::unique_ptr<WX3PlaneStoreClient> createStoreClient() override;

    // Per band, the bytes of its coded plane records: sums holds one entry per band afterwards.
    // 2004 when no store client can be made; else the walk's status.
    [[nodiscard]] int countComponentSizes(std::vector<std::uint64_t>& sums);

    // Adds the length of every record with a known header or data to its band's sum.
    class ComponentSizeCounter final : public WX3PlaneInfoTool::PlaneVisitor {
    public:
        explicit ComponentSizeCounter(std::vector<std::uint64_t>& sums) : m_sums(sums) {}
        [[nodiscard]] int visitPlane(const WX3PlaneDesc& plane,
                                     const WX3PlaneRecord& record) override;

    private:
        std::vector<std::uint64_t>& m_sums;
    };

    // The model the last open chose.
    int memoryModel() const { return m_model; }

private:
    // A reader of the store's image over the clone, which it owns.
    std::unique_ptr<WX3FilePlaneReader>
    makeReader(const WX3FilePlaneStore& store, std::unique_ptr<PXIOStreamInf> clone, bool channels);
    // A store of its own for the image under the model, its index built.
    [[nodiscard]] int buildStore(int model, std::unique_ptr<WX3FilePlaneStore>& made);

    WX3FileSimpleContainer& m_container;
    int m_requestedModel;
    int m_model;
    // Shared with the container and its other plane sources of the image.
    std::shared_ptr<WX3FilePlaneStore> m_store;
};

} // namespace Parvix
