#pragma once

#include <cstdint>

namespace Parvix {

class WX3ImageInfo;
class WX3PlaneRecord;
class WX3PlaneStoreClient;
struct WX3PlaneDesc;

// Walks every coded plane of an image, in the order of its subblock iterator, for statistics.
class WX3PlaneInfoTool {
public:
    // Told of each selected component's 32 planes of every subblock in turn.
    class PlaneVisitor {
    public:
        virtual ~PlaneVisitor() = default;
        // A non-zero status ends the walk with it.
        [[nodiscard]] virtual int visitPlane(const WX3PlaneDesc& plane,
                                             const WX3PlaneRecord& record) = 0;
    };

    WX3PlaneInfoTool() = default;
    virtual ~WX3PlaneInfoTool() = default;
    WX3PlaneInfoTool(const WX3PlaneInfoTool&) = delete;
    WX3PlaneInfoTool& operator=(const WX3PlaneInfoTool&) = delete;

    // The image's information (its ordering kind included, which the plane store learns from
    // the planeset) and its store client; neither is owned, both stay alive while the tool walks.
    void setSource(const WX3ImageInfo& info, WX3PlaneStoreClient& client);
    // 2009 when the image's ordering cannot be walked (or no source is set), 2012 on no memory;
    // else the first non-zero status of a read or of the visitor.
    [[nodiscard]] int visitPlanes(PlaneVisitor& visitor, bool decipher);

private:
    const WX3ImageInfo* m_info = nullptr;
    WX3PlaneStoreClient* m_client = nullptr;
};

} // namespace Parvix
