#pragma once

#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

namespace Parvix {

class WX3RequestBodyWriter;

// Turns a walk of the descriptors into request runs: a descriptor whose record is not present
// yet is requested, a skipped one is not. Requests always walk the subband order.
class WX3ClientPlaneWriter final : public WX3PlaneWriter {
public:
    explicit WX3ClientPlaneWriter(WX3RequestBodyWriter& body)
        : WX3PlaneWriter(kOrderingSubband, kLayoutInterleaved), m_body(body) {}
    int begin() override { return 0; }
    int writeRecord(const WX3PlaneDesc& desc, WX3PlaneRecord& record) override;
    int skip() override;
    int skipMany(std::uint64_t count) override;
    int finish() override { return 0; }

private:
    WX3RequestBodyWriter& m_body;
};

} // namespace Parvix
