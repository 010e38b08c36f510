#pragma once

#include "wavix/wx3/WX3ImageInfo.h"

#include <memory>

namespace Parvix {

class WX3ImageSource;
class WX3PlanesetPacket;
class WX3PlaneStore;
class WX3PlaneStoreClient;
class WX3SecurityPacket;

// What stands between an opened image and its decoder: the image's coded planes and its lock,
// and the plane store that decoders read them from through clients of their own.
class WX3PlaneSource {
public:
    explicit WX3PlaneSource(WX3ImageSource& image) : m_image(image) {}
    WX3PlaneSource(const WX3PlaneSource&) = delete;
    WX3PlaneSource& operator=(const WX3PlaneSource&) = delete;
    virtual ~WX3PlaneSource();

    // Finds the planeset and security packets and copies the image info with the planeset's
    // ordering kind and layout. 2010 without a planeset packet.
    [[nodiscard]] virtual int open();
    // A client for one decoder, owned by the caller; none when it cannot be made.
    virtual std::unique_ptr<WX3PlaneStoreClient> createStoreClient() = 0;

    WX3ImageSource& imageSource() { return m_image; }
    // Valid after a successful open.
    const WX3ImageInfo& imageInfo() const { return *m_info; }
    const WX3PlanesetPacket* planeset() const { return m_planeset; }
    // Null for an image that is not locked.
    const WX3SecurityPacket* security() const { return m_security; }
    WX3PlaneStore* planeStore() const { return m_store; }

protected:
    void setPlaneStore(WX3PlaneStore* store) { m_store = store; }

private:
    WX3ImageSource& m_image;
    WX3PlaneStore* m_store = nullptr;
    std::unique_ptr<WX3ImageInfo> m_info;
    // Both belong to the container's packet database.
    const WX3PlanesetPacket* m_planeset = nullptr;
    const WX3SecurityPacket* m_security = nullptr;
};

} // namespace Parvix
