#pragma once

#include "platform/jp2kit/CompressedIO.h"
#include "platform/jp2kit/JpipDataBins.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Parvix::jp2kit {

// The JP2 file a JPIP cache holds, as the box layer reads it: metadata-bin 0 followed by a
// codestream box with the codestream rebuilt from the bins. The view changes only at refresh();
// each decode takes a snapshot rebuilt from the bins of that moment.
class JpipCacheSource : public CompressedSource {
public:
    explicit JpipCacheSource(const JpipDataBinCache& cache);

    void refresh();
    int capabilities() const override { return kSequential | kSeekable; }
    int read(std::uint8_t* buffer, int count) override;
    bool seek(std::int64_t offset) override;
    std::int64_t getPos() override;
    bool close() override { return true; }
    std::int64_t size() override;
    std::shared_ptr<CompressedSource> snapshot() override;

private:
    const JpipDataBinCache& m_cache;
    // Guards the current view (a source over a snapshot); never held while the cache is read.
    mutable std::mutex m_mutex;
    std::shared_ptr<CompressedSource> m_current;
};

} // namespace Parvix::jp2kit
