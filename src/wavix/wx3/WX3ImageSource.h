#pragma once

#include "core/IntRect.h"
#include "wavix/wx3/WX3GeoInfo.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3VersionRecord.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class WX3Container;
class WX3FileSimpleContainer;
class WX3HeaderPacket;

// The read-only view of one image of a container: its record and its image-info header. Its
// geometry is that of the crop of the stored image.
class WX3ImageSource {
public:
    WX3ImageSource(WX3Container& container, std::uint32_t imageId)
        : m_container(container), m_imageId(imageId) {}
    WX3ImageSource(const WX3ImageSource&) = delete;
    WX3ImageSource& operator=(const WX3ImageSource&) = delete;
    virtual ~WX3ImageSource() = default;

    // 2010 the second time or without a header packet, 2009 for an image not in the list.
    [[nodiscard]] virtual int open();
    // `rect` in level-0 coordinates of the crop; the result relative to the crop's corner at
    // that level.
    [[nodiscard]] virtual int rectAtLevel(const IntRect& rect, int level, IntRect& out) const;
    [[nodiscard]] virtual int dimensionsAtLevel(int level, std::uint32_t& width,
                                                std::uint32_t& height) const;

    std::uint32_t width() const;
    std::uint32_t height() const;
    int levelCount() const;
    std::uint16_t bandCount() const { return m_info->bandCount; }
    const WX3ImageInfo& imageInfo() const { return *m_info; }
    const WX3VersionRecord& versionRecord() const;
    const WX3GeoInfo& geoInfo() const { return *m_geo; }
    std::uint32_t imageId() const { return m_imageId; }
    // The name of the container's stream, or null.
    const char* streamName();
    WX3Container& container() { return m_container; }

private:
    [[nodiscard]] int readGeoInfo();

    WX3Container& m_container;
    bool m_opened = false;
    std::uint32_t m_imageId;
    std::unique_ptr<WX3ImageInfo> m_info;
    const WX3HeaderPacket* m_header = nullptr;
    std::unique_ptr<WX3GeoInfo> m_geo;
};

// An image source of a file container: the stream is held open only while it opens.
class WX3FileSimpleImageSource : public WX3ImageSource {
public:
    WX3FileSimpleImageSource(WX3FileSimpleContainer& container, std::uint32_t imageId);
    [[nodiscard]] int open() override;
    WX3FileSimpleContainer& fileContainer() { return m_file; }

private:
    WX3FileSimpleContainer& m_file;
};

} // namespace Parvix
