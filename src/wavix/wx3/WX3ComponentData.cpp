/*
 * Holds a component's 32 plane records and two marks. merge and readRecord write a slot at once,
 * while stageRecord parses into a copy that applyRecord commits later, so a whole reply can be
 * refused. Marks are only ever raised through max.
 */
#include "wavix/wx3/WX3ComponentData.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"

#include <algorithm>

namespace Parvix {

void WX3ComponentData::reset() {
    for (WX3PlaneRecord& record : m_records)
        record = WX3PlaneRecord();
    m_dataMark = -1;
    m_headerMark = -1;
}

void WX3ComponentData::merge(int plane, WX3PlaneRecord& record) {
    // plane indexes the 32-slot array and must be 0 to 31.
    WX3PlaneRecord& slot = m_records[std::size_t(plane)];
    slot.takeFrom(record);
    const bool hasHeader = slot.isHeaderKnown();
    const bool hasData = slot.isPresent();
    if (hasHeader)
        m_headerMark = std::max(m_headerMark, std::int8_t(plane));
    if (hasData)
        m_dataMark = std::max(m_dataMark, std::int8_t(plane));
}

void WX3ComponentData::raiseMarks(int plane, bool hasHeader, bool hasData) {
    const std::int8_t p = std::int8_t(plane);
    // A record with neither header nor data means the plane is known to be empty and raises both
    // marks; a header alone raises only the header mark, and data alone raises only the data mark.
    if (hasHeader || !hasData)
        m_headerMark = std::max(m_headerMark, p);
    if (hasData || !hasHeader)
        m_dataMark = std::max(m_dataMark, p);
}

int WX3ComponentData::readRecord(int plane, WX3RecordInput& input, std::uint8_t keyIndexWidth,
                                 bool& hasHeader, bool& hasData) {
    hasHeader = false;
    hasData = false;
    const int status =
        readReplyRecord(input, keyIndexWidth, m_records[std::size_t(plane)], hasHeader, hasData);
    // The marks rise only when the read succeeds.
    if (status == Status::Ok)
        raiseMarks(plane, hasHeader, hasData);
    return status;
}

int WX3ComponentData::stageRecord(int plane, WX3RecordInput& input, std::uint8_t keyIndexWidth,
                                  WX3PlaneRecord& staged, bool& hasHeader, bool& hasData) const {
    const WX3PlaneRecord& slot = m_records[std::size_t(plane)];
    // Starts from a blank record so none of the slot's data is carried into the staged one.
    staged = WX3PlaneRecord();
    staged.flags = slot.flags;
    staged.length = slot.length;
    staged.distortionValue = slot.distortionValue;
    staged.keyIndex = slot.keyIndex;
    return readReplyRecord(input, keyIndexWidth, staged, hasHeader, hasData);
}

void WX3ComponentData::applyRecord(int plane, WX3PlaneRecord& staged, bool hasHeader,
                                   bool hasData) {
    WX3PlaneRecord& slot = m_records[std::size_t(plane)];
    if (hasData) {
        slot.takeFrom(staged);
    } else {
        // Without new data only the header fields are copied, so any data the slot already holds
        // stays.
        slot.flags = staged.flags;
        slot.length = staged.length;
        slot.distortionValue = staged.distortionValue;
        slot.keyIndex = staged.keyIndex;
    }
    raiseMarks(plane, hasHeader, hasData);
}

} // namespace Parvix
