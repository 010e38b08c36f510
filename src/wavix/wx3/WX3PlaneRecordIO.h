#pragma once

#include <cstdint>

namespace Parvix {

class WX3PlaneRecord;
class WX3RecordInput;

// One entry of a planeset's record stream before its body.
struct WX3RecordHeader {
    bool isRecord = false;
    bool raw = false;
    std::uint64_t value = 0; // data length of a record, descriptor count of a skip
    std::uint32_t headerBytes = 0;
};

// The varint form of a planeset: 64-bit from minor version 1 on, the 32-bit one before.
[[nodiscard]] int readRecordHeader(WX3RecordInput& input, bool wideVarints,
                                   WX3RecordHeader& header);
// Distortion value, key index and owned data of the record the header announced. A length
// beyond the bytes left is Status::WX3ShortRead before anything is allocated.
[[nodiscard]] int readRecordBody(WX3RecordInput& input, const WX3RecordHeader& header,
                                 bool distortion, std::uint8_t keyIndexWidth,
                                 WX3PlaneRecord& record);
// A reply record of the streaming protocol, merged into record.
[[nodiscard]] int readReplyRecord(WX3RecordInput& input, std::uint8_t keyIndexWidth,
                                  WX3PlaneRecord& record, bool& hasHeader, bool& hasData);

} // namespace Parvix
