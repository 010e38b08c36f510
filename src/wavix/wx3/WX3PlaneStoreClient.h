#pragma once

#include "wavix/wx3/PXBitSet.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

class PXLock;
class WX3PlaneRecord;
class WX3SharedSubblocks;

// A decoder's handle on a plane store. Each decoder holds its own client, so clients never share
// a stream position or a band selection; the store behind them may be shared.
class WX3PlaneStoreClient {
public:
    virtual ~WX3PlaneStoreClient() = default;
    WX3PlaneStoreClient(const WX3PlaneStoreClient&) = delete;
    WX3PlaneStoreClient& operator=(const WX3PlaneStoreClient&) = delete;

    // Whether any subblock first..last of the subband has plane records.
    virtual bool hasData(std::uint8_t subband, std::uint32_t first, std::uint32_t last) = 0;
    // Whether plane data arrived since the last question; a file never changes.
    virtual bool hasChanged() { return false; }
    // The decoded subblocks this client's decoder may share with other decoders of the image, or
    // null: only a store whose records never change can offer them.
    virtual std::shared_ptr<WX3SharedSubblocks> sharedSubblocks() const { return nullptr; }
    // Decoded, colour-transformed subblocks larger than a scene, kept for the next scenes;
    // none where the client offers none.
    virtual std::shared_ptr<WX3SharedSubblocks> largeSubblocks() const { return nullptr; }
    // Comes before each decode step: the client readies what it reads through, which it then
    // keeps for the rest of its life.
    [[nodiscard]] virtual int beginStreamUse() { return 0; }

    // Fills 32 records (bit planes 0-31) per selected band, band after band in increasing band
    // order, so records must hold 32 x the selection's set count. With decipher set and a lock
    // present, every record with data is deciphered in place (borrowed data is copied first).
    [[nodiscard]] int readRecords(std::uint8_t subband, std::uint32_t subblock,
                                  std::span<WX3PlaneRecord> records, bool decipher);

    // Starts with every band selected.
    PXBitSet& bandSelection() { return m_bands; }
    const PXBitSet& bandSelection() const { return m_bands; }
    // The lock of a locked image (not owned); null when the image is not locked.
    PXLock* lock() const { return m_lock; }

protected:
    WX3PlaneStoreClient(std::uint16_t bandCount, PXLock* lock);

    // readRecords without the deciphering: the store's own read.
    [[nodiscard]] virtual int readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                                                std::span<WX3PlaneRecord> records) = 0;

private:
    PXBitSet m_bands;
    PXLock* m_lock = nullptr;
};

} // namespace Parvix
