#pragma once

#include "wavix/wx3/WX3PlaneRecord.h"

#include <array>
#include <cstdint>

namespace Parvix {

class WX3RecordInput;

// The plane records of one component of a streamed image as they arrive, with two marks: the
// highest plane that has data and the highest plane whose header is known (-1 for none). Marks
// only rise, so a late reply for a lower plane never hides what is known above it.
class WX3ComponentData {
public:
    void reset();
    // Moves the record into slot plane (0 to 31) and raises the marks it earns.
    void merge(int plane, WX3PlaneRecord& record);
    // Raises the marks for a record at plane that came with a header, with data, or with neither
    // (then the plane is known to be empty, which is knowledge of both kinds).
    void raiseMarks(int plane, bool hasHeader, bool hasData);
    // Reads one reply record into slot plane and raises the marks it earns; hasHeader and
    // hasData tell what the record carried.
    [[nodiscard]] int readRecord(int plane, WX3RecordInput& input, std::uint8_t keyIndexWidth,
                                 bool& hasHeader, bool& hasData);
    // Reads one reply record for slot plane into `staged`, which starts as the slot's header
    // (flags, length, distortion value and key index; not its data) and takes what the reply
    // adds. The slot stays as it is until applyRecord, so a reply can be refused whole.
    [[nodiscard]] int stageRecord(int plane, WX3RecordInput& input, std::uint8_t keyIndexWidth,
                                  WX3PlaneRecord& staged, bool& hasHeader, bool& hasData) const;
    // Puts a record staged for slot plane into it (keeping the slot's data unless the reply
    // brought new data) and raises the marks it earns.
    void applyRecord(int plane, WX3PlaneRecord& staged, bool hasHeader, bool hasData);

    std::array<WX3PlaneRecord, 32>& records() { return m_records; }
    const std::array<WX3PlaneRecord, 32>& records() const { return m_records; }
    std::int8_t dataMark() const { return m_dataMark; }
    std::int8_t headerMark() const { return m_headerMark; }

private:
    std::array<WX3PlaneRecord, 32> m_records;
    std::int8_t m_dataMark = -1;
    std::int8_t m_headerMark = -1;
};

} // namespace Parvix
