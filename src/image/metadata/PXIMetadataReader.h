#pragma once

#include "image/metadata/PXIMetadataDatabase.h"

namespace Parvix {

// Base of the metadata readers: fills a database it does not own from the reader's source.
class PXIMetadataReader {
public:
    explicit PXIMetadataReader(PXIMetadataDatabase& target) : m_target(&target) {}
    PXIMetadataReader(const PXIMetadataReader&) = delete;
    PXIMetadataReader& operator=(const PXIMetadataReader&) = delete;
    virtual ~PXIMetadataReader() = default;

    [[nodiscard]] virtual int read() = 0;

protected:
    PXIMetadataDatabase& target() const { return *m_target; }

private:
    PXIMetadataDatabase* m_target;
};

} // namespace Parvix
