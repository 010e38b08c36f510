#pragma once

#include "support/stream/PXIOStreamInf.h"
#include "wavix/net/WX2MsgSec.h"
#include "wavix/net/WvxletInput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// A Wvxlet package: its sections in order, and the image's band count that the block sections
// are read with (given at creation, or set by an image-properties section read earlier in the
// same package).
class WX2Msg {
public:
    explicit WX2Msg(std::uint32_t bandCount = 0) : m_bandCount(bandCount) {}

    void append(std::unique_ptr<WX2MsgSec> section) { m_sections.push_back(std::move(section)); }
    void clear() { m_sections.clear(); }
    // Drops the sections from position `count` on.
    void truncate(std::size_t count) {
        if (count < m_sections.size())
            m_sections.erase(m_sections.begin() + std::ptrdiff_t(count), m_sections.end());
    }
    const std::vector<std::unique_ptr<WX2MsgSec>>& sections() const { return m_sections; }
    std::uint32_t bandCount() const { return m_bandCount; }

    // Reads one section: FF (else Status::WvxletNoSectionMark), a type from 1 to 11 (else
    // Status::WvxletBadSectionType) and its body. The trailer gives 0 and no section.
    [[nodiscard]] static int createSection(WvxletInput& in, std::unique_ptr<WX2MsgSec>& section);

    // Clears the package and reads one from the stream's position to its end: the header, whose
    // signature must be "wvxlet" (else Status::WvxletBadSignature), then sections up to the
    // trailer. 0, or the first failure (also Status::WvxletPackageUnreadable for a stream whose
    // size cannot be found, and Status::NoMemory); the sections read whole before the failure
    // stay.
    [[nodiscard]] int read(PXIOStreamInf& stream);

    // A header, the sections in order while they fit the byte budget less the 20 bytes of header
    // and trailer (counted as an unsigned 32-bit number, so a budget below 20, such as -1,
    // imposes no limit), and the trailer. The first section that does not fit leaves out itself
    // and every later one. False when writing fails.
    [[nodiscard]] bool write(PXIOStreamInf& stream, std::uint32_t budget) const;

private:
    std::vector<std::unique_ptr<WX2MsgSec>> m_sections;
    std::uint32_t m_bandCount;
};

} // namespace Parvix
