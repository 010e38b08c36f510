#pragma once

#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

// Where the coded planes of one image live: a file's index of record positions or a streaming
// client's cache. Keeps its own copy of the image info, so the store outlives a header packet.
class WX3PlaneStore {
public:
    explicit WX3PlaneStore(WX3ImageInfo info) : m_info(std::move(info)) {}
    virtual ~WX3PlaneStore() = default;
    WX3PlaneStore(const WX3PlaneStore&) = delete;
    WX3PlaneStore& operator=(const WX3PlaneStore&) = delete;

    const WX3ImageInfo& imageInfo() const { return m_info; }

private:
    WX3ImageInfo m_info;
};

} // namespace Parvix
