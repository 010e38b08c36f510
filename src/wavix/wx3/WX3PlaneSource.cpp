/*
 * Opens the plane source by looking up the image's planeset and security packets in the container,
 * matched on the image id with every other type field left open. open must succeed before
 * imageInfo, planeset or security are used. It copies the image's info and overrides the ordering
 * kind and layout with the planeset's.
 */
#include "wavix/wx3/WX3PlaneSource.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3Container.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"

namespace Parvix {

WX3PlaneSource::~WX3PlaneSource() = default;

int WX3PlaneSource::open() {
    WX3Container& container = m_image.container();
    const std::uint32_t id = m_image.imageId();
    WX3Packet* found = nullptr;
    if (const int status =
            container.findPacket(WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, id), found))
        return status;
    const auto* planeset = dynamic_cast<const WX3PlanesetPacket*>(found);
    // A found packet of any other class counts as a bad state.
    if (planeset == nullptr)
        return Status::WX3BadState;
    found = nullptr;
    if (const int status =
            container.findPacket(WX3PacketType(WX3PacketSecurity, WX3Any, WX3Any, id), found))
        return status;
    // The info is copied only after both lookups succeed, so a failed lookup leaves m_info empty.
    if (const int status =
            statusOfVoid([&] { m_info = std::make_unique<WX3ImageInfo>(m_image.imageInfo()); },
                         Status::WX3NoMemory))
        return status;
    m_info->orderingKind = planeset->orderingKind();
    m_info->planesetLayout = planeset->layout();
    m_planeset = planeset;
    m_security = dynamic_cast<const WX3SecurityPacket*>(found);
    return Status::Ok;
}

} // namespace Parvix
