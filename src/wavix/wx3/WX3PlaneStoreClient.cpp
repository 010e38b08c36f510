/*
 * Wraps the store's own record read with optional in-place deciphering through the image's lock.
 * readRecords lets readStoredRecords fill the span, then walks it in the order it was filled. Each
 * row holds 32 planes, and rows count only the selected bands, while the lock is given the real
 * band number.
 */
#include "wavix/wx3/WX3PlaneStoreClient.h"

#include "core/PXStatus.h"
#include "wavix/lock/PXLock.h"
#include "wavix/wx3/WX3PlaneRecord.h"

namespace Parvix {

WX3PlaneStoreClient::WX3PlaneStoreClient(std::uint16_t bandCount, PXLock* lock) : m_lock(lock) {
    m_bands.resize(bandCount);
}

int WX3PlaneStoreClient::readRecords(std::uint8_t subband, std::uint32_t subblock,
                                     std::span<WX3PlaneRecord> records, bool decipher) {
    const int status = readStoredRecords(subband, subblock, records);
    // A read error is returned before any deciphering; without a lock, or when decipher is false,
    // the records go back as read.
    if (status != 0 || !decipher || m_lock == nullptr)
        return status;
    std::size_t row = 0;
    for (std::uint16_t band = 0; band < m_bands.count(); ++band) {
        if (!m_bands.isSet(band))
            continue;
        for (std::uint8_t plane = 0; plane < 32; ++plane) {
            const std::size_t index = row * 32 + plane;
            // A span that is too short ends the walk with success; for example, 40 records with
            // two bands selected decipher all of the first band and only planes 0-7 of the second.
            if (index >= records.size())
                return 0;
            WX3PlaneRecord& record = records[index];
            if (!record.isPresent() || record.length == 0)
                continue;
            // Deciphering works in place, and borrowed bytes belong to someone else.
            if (!record.ownsData()) {
                WX3PlaneRecord owned;
                if (const int copied = owned.copyFrom(record); copied != 0)
                    return copied;
                // The owned copy replaces the record so that ownedData below is writable.
                record = std::move(owned);
            }
            LockRecord bytes{std::span<std::uint8_t>(record.ownedData(), record.length),
                             record.keyIndex};
            if (const int deciphered =
                    decryptPlaneRecord(m_lock, LockPlane{subband, subblock, band, plane}, bytes);
                deciphered != 0)
                return deciphered;
        }
        ++row;
    }
    return 0;
}

} // namespace Parvix
