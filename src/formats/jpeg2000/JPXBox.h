#pragma once

#include "formats/jpeg2000/Jpeg2000BoxIds.h"
#include "platform/jp2kit/Boxes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {

// One of the metadata boxes of a JP2 or JPX file, read into memory and written back as it was.
class JPXBox {
public:
    enum Kind { XML = 1, UUID = 2, Label = 3, NList = 4, Assoc = 5 };

    JPXBox() = default;
    JPXBox(const JPXBox&) = delete;
    JPXBox& operator=(const JPXBox&) = delete;
    virtual ~JPXBox() = default;

    virtual Kind kind() const = 0;
    // With a family target the box goes to its top level, else inside the open parent.
    // Status::Failure when the box cannot be opened or its bytes cannot be written.
    [[nodiscard]] virtual int write(jp2kit::FamilyTarget* target, jp2kit::OutputBox* parent) const;
    // Reads the contents of the open box: Status::JP2BoxNotRead when a piece cannot be read.
    [[nodiscard]] virtual int read(jp2kit::InputBox& box) = 0;

protected:
    virtual std::uint32_t boxType() const = 0;
    [[nodiscard]] virtual bool writeContents(jp2kit::OutputBox& box) const = 0;
};

// The rest of the open box's contents from its position: Status::JP2BoxNotRead (the box
// closed) when a piece cannot be read, Status::NoMemory.
[[nodiscard]] int readBoxPayload(jp2kit::InputBox& box, std::vector<std::uint8_t>& data);

class JPXBoxXML : public JPXBox {
public:
    Kind kind() const override { return XML; }
    [[nodiscard]] int read(jp2kit::InputBox& box) override;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::uint32_t boxType() const override;
    [[nodiscard]] bool writeContents(jp2kit::OutputBox& box) const override;
    std::vector<std::uint8_t> m_bytes;
};

class JPXBoxUUID : public JPXBox {
public:
    Kind kind() const override { return UUID; }
    // Status::JP2BoxNotRead also when the box ends before its identifier.
    [[nodiscard]] int read(jp2kit::InputBox& box) override;
    const BoxUuid& identifier() const { return m_identifier; }
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::uint32_t boxType() const override;
    [[nodiscard]] bool writeContents(jp2kit::OutputBox& box) const override;
    BoxUuid m_identifier{};
    std::vector<std::uint8_t> m_data;
};

class JPXBoxLabel : public JPXBox {
public:
    Kind kind() const override { return Label; }
    // The text ends at the first zero byte, or with the box when there is none.
    [[nodiscard]] int read(jp2kit::InputBox& box) override;
    const std::string& text() const { return m_text; }

private:
    std::uint32_t boxType() const override;
    [[nodiscard]] bool writeContents(jp2kit::OutputBox& box) const override;
    std::string m_text;
};

class JPXBoxNList : public JPXBox {
public:
    Kind kind() const override { return NList; }
    // Big-endian 32-bit values until the box ends; bytes short of a whole value are left.
    [[nodiscard]] int read(jp2kit::InputBox& box) override;
    const std::vector<std::uint32_t>& values() const { return m_values; }

private:
    std::uint32_t boxType() const override;
    [[nodiscard]] bool writeContents(jp2kit::OutputBox& box) const override;
    std::vector<std::uint32_t> m_values;
};

class JPXBoxAssoc : public JPXBox {
public:
    Kind kind() const override { return Assoc; }
    // Status::JP2BoxBuiltByWalk: the source's readBox builds an association from its sub-boxes.
    [[nodiscard]] int read(jp2kit::InputBox& box) override;

    // The object of the first sub-box; null when that gave none.
    const JPXBox* label() const { return m_label.get(); }
    // The label's text when the first sub-box is a label box, else null: an association that
    // starts with a number list has no text to match.
    const std::string* labelText() const;
    const std::vector<std::unique_ptr<JPXBox>>& children() const { return m_children; }

    void setLabel(std::unique_ptr<JPXBox> label) { m_label = std::move(label); }
    // Status::NoMemory when the list cannot grow; the child is dropped then.
    [[nodiscard]] int addChild(std::unique_ptr<JPXBox> child);

private:
    std::uint32_t boxType() const override;
    [[nodiscard]] bool writeContents(jp2kit::OutputBox& box) const override;
    std::unique_ptr<JPXBox> m_label;
    std::vector<std::unique_ptr<JPXBox>> m_children;
};

} // namespace Parvix
