/*
 * Opens one image of a container and answers its size, levels and rectangles from a copy of the
 * image's record. `open` marks the source opened before any check, finds the header packet of the
 * image's id, copies its record and makes an empty geo record, then checks that the image is in
 * the list and reads the optional image-info header metadata into the geo record. Every query
 * reads `m_info`, so each one needs `open` to have got past the header check. The file variant
 * holds the container's stream open only for the length of `open`.
 */
#include "wavix/wx3/WX3ImageSource.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/wx3/WX3Container.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3HeaderPacket.h"

namespace Parvix {

int WX3ImageSource::open() {
    // The flag is set before any check, so a failed open cannot be retried: any second call
    // returns WX3BadState.
    if (m_opened)
        return Status::WX3BadState;
    m_opened = true;
    WX3Packet* packet = nullptr;
    if (const int status = m_container.findPacket(
            WX3PacketType(WX3PacketHeader, WX3Any, WX3Any, m_imageId), packet))
        return status;
    // The packet found by type may be of another class; a null cast or a header without an image
    // record is WX3BadState.
    const auto* header = dynamic_cast<const WX3HeaderPacket*>(packet);
    if (!header || !header->imageInfo())
        return Status::WX3BadState;
    // Both objects are made inside the lambda, so a failure while making either one comes back as
    // the status given here, WX3NoMemory.
    if (const int status = statusOfVoid(
            [&] {
                m_info = std::make_unique<WX3ImageInfo>(*header->imageInfo());
                m_geo = std::make_unique<WX3GeoInfo>();
            },
            Status::WX3NoMemory))
        return status;
    m_header = header;
    // The description only proves the image is listed; its contents are not used.
    WX3ImageDesc desc;
    if (const int status = m_container.findImage(m_imageId, desc))
        return status;
    return readGeoInfo();
}

int WX3ImageSource::readGeoInfo() {
    const WX3MetadataDesc key{WX3MetadataImageInfoHeader, 0, m_imageId};
    // Without the item the geo record keeps its defaults and open succeeds.
    if (!m_container.metadata().hasItem(key))
        return Status::Ok;
    std::unique_ptr<PXIODynamicMemStream> bytes = newMemoryStream();
    if (!bytes)
        return Status::WX3PositionFailed;
    if (const int status = m_container.metadata().readMetadata(key, *bytes))
        return status;
    // The read leaves the position at the end of the written bytes; the parse must start from byte
    // 0.
    if (const int status = bytes->seek(0, PXSeekBegin))
        return status;
    return readWX3ImageInfoHeader(*bytes, m_info->colorCode, *m_geo);
}

std::uint32_t WX3ImageSource::width() const {
    // In 64 bits: a hostile crop can span the whole 32-bit range.
    return std::uint32_t(std::int64_t(m_info->cropRect().x1) - m_info->cropRect().x0 + 1);
}

std::uint32_t WX3ImageSource::height() const {
    return std::uint32_t(std::int64_t(m_info->cropRect().y1) - m_info->cropRect().y0 + 1);
}

int WX3ImageSource::levelCount() const {
    // The stored image at level 0, for example {0, 0, 99, 79} for 100 x 80; a crop equal to it
    // keeps every level, and any other crop loses the shift, so 5 levels with a shift of 2 give 3.
    const IntRect whole{0, 0, std::int32_t(m_info->width - 1), std::int32_t(m_info->height - 1)};
    if (m_info->cropRect() == whole)
        return m_info->levelCount;
    return m_info->levelCount - m_info->levelShift();
}

const char* WX3ImageSource::streamName() {
    return m_container.streamName();
}

const WX3VersionRecord& WX3ImageSource::versionRecord() const {
    return m_container.versionRecord();
}

int WX3ImageSource::dimensionsAtLevel(int level, std::uint32_t& width,
                                      std::uint32_t& height) const {
    IntRect rect{};
    // The crop at that level, with the level shift applied; its extents are the answer.
    m_info->imageRectAtLevel(level, true, true, rect);
    width = std::uint32_t(rect.width());
    height = std::uint32_t(rect.height());
    return Status::Ok;
}

int WX3ImageSource::rectAtLevel(const IntRect& rect, int level, IntRect& out) const {
    IntRect corner{};
    // The crop's corner at the level, which is subtracted so that, for example, a corner at x 10
    // turns a level x0 of 15 into 5.
    m_info->imageRectAtLevel(level, true, true, corner);
    m_info->rectAtLevel(level, rect, true, out);
    out.x0 -= corner.x0;
    out.x1 -= corner.x0;
    out.y0 -= corner.y0;
    out.y1 -= corner.y0;
    return Status::Ok;
}

WX3FileSimpleImageSource::WX3FileSimpleImageSource(WX3FileSimpleContainer& container,
                                                   std::uint32_t imageId)
    : WX3ImageSource(container, imageId), m_file(container) {}

int WX3FileSimpleImageSource::open() {
    if (const int status = m_file.openStream())
        return status;
    // The stream is closed even when open fails, and open's failure outranks the close's.
    const int opened = WX3ImageSource::open();
    const int closed = m_file.closeStream();
    return opened != Status::Ok ? opened : closed;
}

} // namespace Parvix
