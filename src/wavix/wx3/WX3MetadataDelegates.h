#pragma once

#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/wx3/DBObject.h"
#include "wavix/wx3/WX3MetadataSupport.h"

#include <memory>

namespace Parvix {

// Produces the bytes of a copied metadata item.
class WX3MetadataAdderDelegate {
public:
    virtual ~WX3MetadataAdderDelegate() = default;
    [[nodiscard]] virtual int copy(const WX3MetadataDesc& key, PXIOStreamInf& target) = 0;
    virtual bool wantsLengthPrefix() const { return true; }
};

// An item's bytes taken from the source container when the copy actions ran.
class CopierDelegate : public WX3MetadataAdderDelegate {
public:
    explicit CopierDelegate(std::unique_ptr<PXIODynamicMemStream> bytes)
        : m_bytes(std::move(bytes)) {}
    // 1 when a write was short.
    [[nodiscard]] int copy(const WX3MetadataDesc& key, PXIOStreamInf& target) override;

private:
    std::unique_ptr<PXIODynamicMemStream> m_bytes;
};

// Writes a metadata packet payload (u32 length, then the bytes) from an adder delegate.
class WX3MetadataInternalAdderDelegate : public DBIndirectStreamDelegate {
public:
    WX3MetadataInternalAdderDelegate(const WX3MetadataDesc& key,
                                     std::unique_ptr<WX3MetadataAdderDelegate> adder)
        : m_key(key), m_adder(std::move(adder)) {}
    [[nodiscard]] int write(PXIOStreamInf& stream) override;

private:
    WX3MetadataDesc m_key;
    std::unique_ptr<WX3MetadataAdderDelegate> m_adder;
};

} // namespace Parvix
