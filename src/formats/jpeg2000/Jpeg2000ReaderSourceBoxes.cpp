/*
 * Reads a JPEG 2000 file's top-level metadata boxes into JPXBox objects and finds UUID boxes by
 * their identifier. readBox dispatches on box type: associations recurse through readAssociation,
 * four types get objects, and any other type yields a null object with status 0. readTopLevelBoxes
 * walks the family's boxes into m_boxes. readUuidBox walks them again under the control scope to
 * fetch a payload, which copyUuidBoxTo writes to a stream in chunks.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/Jpeg2000ReaderSource.h"

#include <algorithm>

namespace Parvix {
namespace {

using jp2kit::boxType;

// An association's sub-boxes: the first one's object is its label, the others' its children.
int readAssociation(jp2kit::InputBox& box, std::unique_ptr<JPXBox>& object) {
    auto association = std::make_unique<JPXBoxAssoc>();
    jp2kit::InputBox sub;
    bool first = true;
    for (bool more = sub.open(box); more; more = sub.openNext()) {
        std::unique_ptr<JPXBox> child;
        // Recursing through readBox means a failure at any depth of nested associations ends the
        // whole read.
        if (const int status = Jpeg2000ReaderSource::readBox(sub, child))
            return status;
        // The first sub-box always takes the label slot, even when its object is null because
        // makeBox does not know its type.
        if (first)
            association->setLabel(std::move(child));
        else if (child)
            if (const int status = association->addChild(std::move(child)))
                return status;
        first = false;
    }
    // Also where associations nest deeper than the box layer follows.
    if (sub.malformed())
        return Status::JP2BoxNotRead;
    object = std::move(association);
    return Status::Ok;
}

std::unique_ptr<JPXBox> makeBox(std::uint32_t type) {
    switch (type) {
    case boxType("xml "):
        return std::make_unique<JPXBoxXML>();
    case boxType("uuid"):
        return std::make_unique<JPXBoxUUID>();
    case boxType("lbl "):
        return std::make_unique<JPXBoxLabel>();
    case boxType("nlst"):
        return std::make_unique<JPXBoxNList>();
    default:
        // A null here is not a failure: readBox answers Ok and the box is simply not kept.
        return nullptr;
    }
}

} // namespace

int Jpeg2000ReaderSource::readBox(jp2kit::InputBox& box, std::unique_ptr<JPXBox>& object) {
    // The object is reset first, so a failed or skipped box never leaves an earlier object in the
    // caller's pointer.
    object.reset();
    return statusOf([&] {
        if (box.type() == boxType("asoc"))
            return readAssociation(box, object);
        std::unique_ptr<JPXBox> made = makeBox(box.type());
        if (!made)
            return Status::Ok;
        if (const int status = made->read(box))
            return status;
        object = std::move(made);
        return Status::Ok;
    });
}

int Jpeg2000ReaderSource::readTopLevelBoxes() {
    // The list is cleared first, so a failed walk leaves exactly the boxes read before the
    // failure.
    m_boxes.clear();
    if (!m_family)
        return Status::Ok;
    jp2kit::InputBox box;
    for (bool more = box.open(*m_family); more; more = box.openNext()) {
        std::unique_ptr<JPXBox> object;
        if (const int status = readBox(box, object))
            return status;
        // A box the list has no room for is dropped; the walk goes on.
        if (object)
            (void)statusOfVoid([&] { m_boxes.push_back(std::move(object)); });
    }
    // A malformed tail fails the walk but keeps the boxes already in the list.
    return box.malformed() ? Status::JP2BoxNotRead : Status::Ok;
}

int Jpeg2000ReaderSource::readUuidBox(const BoxUuid& identifier, std::vector<std::uint8_t>& data) {
    data.clear();
    if (!m_family)
        return Status::JP2UuidNotFound;
    // The control's data is resumed for the walk, and suspended again after it on every path,
    // failures included.
    Jpeg2000ControlScope scope(m_control.get());
    if (const int status = scope.resume())
        return status;
    const int status = statusOf([&] {
        jp2kit::InputBox box;
        for (bool more = box.open(*m_family); more; more = box.openNext()) {
            if (box.type() != boxType("uuid"))
                continue;
            BoxUuid found;
            // A UUID box shorter than an identifier fails the search rather than being skipped.
            if (box.read(found.data(), int(found.size())) != int(found.size())) {
                box.close();
                return Status::JP2BoxNotRead;
            }
            // Only the first box with a matching identifier is read; any later duplicate is never
            // reached.
            if (found == identifier)
                return readBoxPayload(box, data);
        }
        return Status::JP2UuidNotFound;
    });
    const int suspended = scope.suspend();
    // A suspend failure outranks the search's own status, and data is emptied on every failure, so
    // a partial payload is never returned.
    if (status != Status::Ok) {
        data.clear();
        return suspended != Status::Ok ? suspended : status;
    }
    return suspended;
}

int Jpeg2000ReaderSource::copyUuidBoxTo(const BoxUuid& identifier, PXIOStreamInf& stream) {
    std::vector<std::uint8_t> data;
    if (const int status = readUuidBox(identifier, data))
        return status;
    // Writes go in pieces of at most 2^30 bytes so each count fits the uint32_t passed to write; a
    // 3 GiB payload goes as three 1 GiB writes.
    constexpr std::size_t kMaxWrite = std::size_t(1) << 30;
    for (std::size_t at = 0; at < data.size(); at += kMaxWrite) {
        const auto count = std::uint32_t(std::min(kMaxWrite, data.size() - at));
        if (stream.write(data.data() + at, count) != count) {
            const int error = stream.lastError();
            // A short write with no recorded error still fails, as Status::Failure.
            return error != Status::Ok ? error : Status::Failure;
        }
    }
    return Status::Ok;
}

} // namespace Parvix
