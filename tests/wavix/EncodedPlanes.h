/*
 * Checks that a plane store client returns, subblock by subblock in the encoder's order, the
 * records the test encoder wrote, and stops at the first subband, subblock and slot that differs.
 */
#pragma once

#include "testenc/ImageEncoder.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Parvix::test {

// Whether a client gives every subblock's records as the encoder wrote them in `want` (the
// encoder's records of the same image, unlocked when the client deciphers a locked one).
inline testing::AssertionResult readsAsEncoded(WX3PlaneStoreClient& client,
                                               const testenc::EncodedImage& want, std::size_t bands,
                                               bool decipher) {
    const std::size_t perSubblock = bands * 32;
    std::vector<WX3PlaneRecord> records(perSubblock);
    for (std::size_t k = 0; k < want.order.size(); ++k) {
        const testenc::SubblockRef ref = want.order[k];
        // Any nonzero status fails at once. The records buffer holds one subblock's worth and is
        // refilled on every pass.
        if (const int status = client.readRecords(ref.subband, ref.index, records, decipher))
            return testing::AssertionFailure() << "status " << status;
        for (std::size_t slot = 0; slot < perSubblock; ++slot) {
            // Descriptors lie flat, perSubblock to a subblock: with 3 bands perSubblock is 96, so
            // subblock k=2, slot 5 is entry 197.
            const auto& record = want.descriptors[k * perSubblock + slot];
            const WX3PlaneRecord& got = records[slot];
            // A written record must match in raw flag and length, and its bytes are compared only
            // when it has any. An unwritten one must come back with no flags and no data.
            const bool same =
                record ? got.isHeaderKnown() && got.isRaw() == record->raw &&
                             got.length == record->data.size() &&
                             (record->data.empty() ||
                              (got.isPresent() &&
                               testenc::Bytes(got.data(), got.data() + got.length) == record->data))
                       : got.flags == 0 && got.data() == nullptr;
            if (!same)
                return testing::AssertionFailure() << "subband " << int(ref.subband) << " subblock "
                                                   << ref.index << " slot " << slot;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace Parvix::test
