/*
 * Reads the metadata boxes of a JP2 or JPX file into memory and writes them back. Each box kind
 * names its four-letter type and writes its own contents, while JPXBox::write opens the output box
 * around writeContents and closes it. Reading collects the rest of an open box through
 * readBoxPayload. An association is not read here: its caller fills it through setLabel and
 * addChild, and on write it puts its label, then its children, inside itself.
 */
#include "formats/jpeg2000/JPXBox.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>
#include <cstring>

namespace Parvix {
namespace {

// Bytes asked of the kit per read; an answer shorter than this is taken as the end of the box.
constexpr int kPieceSize = 1024;

bool writeBytes(jp2kit::OutputBox& box, const std::vector<std::uint8_t>& bytes) {
    return box.write(bytes.data(), int(bytes.size()));
}

} // namespace

int readBoxPayload(jp2kit::InputBox& box, std::vector<std::uint8_t>& data) {
    data.clear();
    return statusOf([&] {
        std::uint8_t piece[kPieceSize];
        for (;;) {
            // A box of 2048 bytes reads 1024, then 1024, then 0; that last, short read ends the
            // loop with all 2048 bytes kept.
            const int got = box.read(piece, kPieceSize);
            if (got < 0) {
                // Closing the box and emptying the data means a failed read hands the caller no
                // partial payload.
                box.close();
                data.clear();
                return Status::JP2BoxNotRead;
            }
            data.insert(data.end(), piece, piece + got);
            if (got < kPieceSize)
                return Status::Ok;
        }
    });
}

int JPXBox::write(jp2kit::FamilyTarget* target, jp2kit::OutputBox* parent) const {
    jp2kit::OutputBox box;
    // A family target wins when both are given; with neither, nothing is opened and the write
    // fails.
    const bool opened = target != nullptr   ? box.open(*target, boxType())
                        : parent != nullptr ? box.open(*parent, boxType())
                                            : false;
    if (!opened)
        return Status::Failure;
    const bool written = writeContents(box);
    // close is evaluated first, so the box is closed even when its contents failed to write; Ok
    // needs both to succeed.
    return box.close() && written ? Status::Ok : Status::Failure;
}

std::uint32_t JPXBoxXML::boxType() const {
    return jp2kit::boxType("xml ");
}

int JPXBoxXML::read(jp2kit::InputBox& box) {
    return readBoxPayload(box, m_bytes);
}

bool JPXBoxXML::writeContents(jp2kit::OutputBox& box) const {
    return writeBytes(box, m_bytes);
}

std::uint32_t JPXBoxUUID::boxType() const {
    return jp2kit::boxType("uuid");
}

int JPXBoxUUID::read(jp2kit::InputBox& box) {
    // The 16-byte identifier precedes the payload; a short read of it fails the box before any
    // payload is read.
    if (box.read(m_identifier.data(), int(m_identifier.size())) != int(m_identifier.size()))
        return Status::JP2BoxNotRead;
    return readBoxPayload(box, m_data);
}

bool JPXBoxUUID::writeContents(jp2kit::OutputBox& box) const {
    return box.write(m_identifier.data(), int(m_identifier.size())) && writeBytes(box, m_data);
}

std::uint32_t JPXBoxLabel::boxType() const {
    return jp2kit::boxType("lbl ");
}

int JPXBoxLabel::read(jp2kit::InputBox& box) {
    std::vector<std::uint8_t> bytes;
    if (const int status = readBoxPayload(box, bytes))
        return status;
    // Any bytes after the first zero are read from the box but dropped from the text.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    return statusOfVoid([&] { m_text.assign(bytes.begin(), end); });
}

bool JPXBoxLabel::writeContents(jp2kit::OutputBox& box) const {
    return box.write(reinterpret_cast<const std::uint8_t*>(m_text.data()), int(m_text.size()));
}

std::uint32_t JPXBoxNList::boxType() const {
    return jp2kit::boxType("nlst");
}

int JPXBoxNList::read(jp2kit::InputBox& box) {
    std::vector<std::uint8_t> bytes;
    if (const int status = readBoxPayload(box, bytes))
        return status;
    m_values.clear();
    // Bytes 00 00 01 02 give 258; one to three trailing bytes make no whole value and are skipped.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t value = std::uint32_t(bytes[at]) << 24 |
                                    std::uint32_t(bytes[at + 1]) << 16 |
                                    std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        // A value the list has no room for is dropped; the rest of the box still reads.
        (void)statusOfVoid([&] { m_values.push_back(value); });
    }
    return Status::Ok;
}

bool JPXBoxNList::writeContents(jp2kit::OutputBox& box) const {
    return std::all_of(m_values.begin(), m_values.end(),
                       [&box](std::uint32_t value) { return box.writeU32(value); });
}

std::uint32_t JPXBoxAssoc::boxType() const {
    return jp2kit::boxType("asoc");
}

int JPXBoxAssoc::read(jp2kit::InputBox&) {
    return Status::JP2BoxBuiltByWalk;
}

const std::string* JPXBoxAssoc::labelText() const {
    // Only a label sub-box has text; a number list or any other first sub-box gives null.
    const auto* label = dynamic_cast<const JPXBoxLabel*>(m_label.get());
    return label != nullptr ? &label->text() : nullptr;
}

int JPXBoxAssoc::addChild(std::unique_ptr<JPXBox> child) {
    return statusOfVoid([&] { m_children.push_back(std::move(child)); });
}

bool JPXBoxAssoc::writeContents(jp2kit::OutputBox& box) const {
    // The label goes first so that it is the association's first sub-box when read back; all_of
    // stops at the first child that fails to write.
    if (m_label && m_label->write(nullptr, &box) != Status::Ok)
        return false;
    return std::all_of(m_children.begin(), m_children.end(), [&box](const auto& child) {
        return child->write(nullptr, &box) == Status::Ok;
    });
}

} // namespace Parvix
