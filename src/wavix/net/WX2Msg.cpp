/*
 * Reads and writes a Wvxlet package as a sequence of sections, each an FF mark, a type byte and a
 * body. createSection checks the mark and type, gives the trailer as a null section, and builds
 * every other type through newSection. read requires a header first and appends each later section
 * until the trailer. write emits a fresh header, then the stored sections while they fit the
 * budget, then the trailer.
 */
#include "wavix/net/WX2Msg.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX2MsgSecBlksNeed.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2MsgSecMetadata.h"

namespace Parvix {

namespace {

// Header and trailer.
constexpr std::uint32_t kFrameBytes = 20;

// Maps each type in the range except the trailer to its section class. Index types share one
// class, and so do the two blocks-needed types, each told its type.
std::unique_ptr<WX2MsgSec> newSection(std::uint8_t type) {
    switch (type) {
    case kWX2SecHeader:
        return std::make_unique<WX2MsgSecHeader>();
    case kWX2SecImgProps:
        return std::make_unique<WX2MsgSecImgProps>();
    case kWX2SecMetadata:
        return std::make_unique<WX2MsgSecMetadata>();
    case kWX2SecSubband:
        return std::make_unique<WX2MsgSecSubband>();
    case kWX2SecSubbandIndex:
    case kWX2SecBlockIndex:
        return std::make_unique<WX2MsgSecIndex>(type);
    case kWX2SecBlocksNeeded:
    case kWX2SecCodeBlocksNeeded:
        return std::make_unique<WX2MsgSecBlksNeed>(type);
    case kWX2SecBigBlkData:
        return std::make_unique<WX2MsgSecBigBlkData>();
    case kWX2SecRecData:
        return std::make_unique<WX2MsgSecRecData>();
    default:
        return nullptr;
    }
}

} // namespace

int WX2Msg::createSection(WvxletInput& in, std::unique_ptr<WX2MsgSec>& section) {
    // The section is cleared first, so the trailer and any failure both leave it null.
    section.reset();
    std::uint8_t mark = 0;
    std::uint8_t type = 0;
    if (!in.readU8(mark) || mark != kWX2SecMark)
        return Status::WvxletNoSectionMark;
    if (!in.readU8(type) || type < kWX2SecHeader || type > kWX2SecRecData)
        return Status::WvxletBadSectionType;
    // The trailer has no body and is not a section object; the null result tells read the package
    // ended.
    if (type == kWX2SecTrailer)
        return Status::Ok;
    auto made = newSection(type);
    if (const int status = made->readSection(in); status != Status::Ok)
        return status;
    section = std::move(made);
    return Status::Ok;
}

int WX2Msg::read(PXIOStreamInf& stream) {
    clear();
    const std::int64_t size = streamSize(stream);
    const std::int64_t position = stream.tell();
    if (size < 0 || position < 0 || position > size)
        return Status::WvxletPackageUnreadable;
    // The input is limited to the bytes from the current position to the stream's end.
    WvxletInput in(stream, std::uint64_t(size - position), m_bandCount);
    const int status = statusOf([&] {
        std::unique_ptr<WX2MsgSec> section;
        if (const int first = createSection(in, section); first != Status::Ok)
            return first;
        // The header is checked but never appended, so the stored sections hold only what follows
        // it.
        if (!section || section->sectionType() != kWX2SecHeader)
            return Status::WvxletPackageUnreadable;
        for (;;) {
            if (const int next = createSection(in, section); next != Status::Ok)
                return next;
            if (!section)
                return Status::Ok;
            append(std::move(section));
        }
    });
    // The band count is copied back even after a failure, so an image-properties section read
    // earlier still counts.
    m_bandCount = in.bandCount();
    return status;
}

bool WX2Msg::write(PXIOStreamInf& stream, std::uint32_t budget) const {
    const WX2MsgSecHeader header;
    if (!header.writeSection(stream))
        return false;
    // Trace with a budget of 100: the allowance is 80. A 50-byte section fits and leaves 30. A
    // 40-byte one then stops the loop, and every later section is left out.
    std::uint32_t allowance = budget - kFrameBytes;
    for (const auto& section : m_sections) {
        // sectionSize writes the section to memory, so each written section is serialised twice.
        const std::int64_t size = section->sectionSize();
        if (size < 0 || std::uint64_t(size) > allowance)
            break;
        if (!section->writeSection(stream))
            return false;
        allowance -= std::uint32_t(size);
    }
    const std::uint8_t trailer[2] = {kWX2SecMark, kWX2SecTrailer};
    return stream.write(trailer, 2) == 2;
}

} // namespace Parvix
