#pragma once

#include "formats/jpeg2000/JPXBox.h"
#include "formats/jpeg2000/Jpeg2000CompressedSourceControl.h"
#include "platform/jp2kit/Boxes.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/JpxSource.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// One JP2 or JPX file, or one raw codestream, for the JPEG 2000 readers: the kit's box and
// codestream layers over it, its codestreams opened by index while readers use them, and the
// control that closes the underlying data between uses.
class Jpeg2000ReaderSource {
public:
    Jpeg2000ReaderSource();
    Jpeg2000ReaderSource(const Jpeg2000ReaderSource&) = delete;
    Jpeg2000ReaderSource& operator=(const Jpeg2000ReaderSource&) = delete;
    virtual ~Jpeg2000ReaderSource();

    virtual const char* sourceName() const = 0;
    virtual std::int64_t sourceSize() const { return 0; }
    virtual PXIOStreamInf* worldFileReader() const { return m_worldFileReader.get(); }
    // Opens the codestream for one more user: 0 when it is open already (the first one is
    // kept), Status::JP2CodestreamIndex out of range; kit failures as kitStatusOf.
    [[nodiscard]] int openCodestream(int index);
    // Lets one user go; the last one's close destroys the codestream. 0.
    virtual int closeCodestream(int index);
    [[nodiscard]] virtual int prepareCodestream(int) { return 0; }

    int codestreamCount() const { return m_count; }
    // Null while the codestream is not open.
    jp2kit::Codestream* codestream(int index) const;
    // Whether the open codestream's bytes stop before its data does (jp2kit's cutShort), as the
    // source found when it opened it: a file cut short. False for one not open, and for a
    // codestream a server sends in parts.
    bool codestreamCutShort(int index) const;
    Jpeg2000CompressedSourceControlBase* control() const { return m_control.get(); }
    jp2kit::CompressedSource* compressedSource() const { return m_compressed.get(); }
    // Null for a raw codestream.
    const jp2kit::JpxSource* jpxSource() const { return m_jpx.get(); }
    jp2kit::FamilySource* familySource() const { return m_family.get(); }

    // The file's top-level metadata boxes; empty for a raw codestream.
    const std::vector<std::unique_ptr<JPXBox>>& boxes() const { return m_boxes; }
    // The object of the open box (none for a type without one): Status::JP2BoxNotRead for a
    // malformed sub-box or associations nested too deep, Status::NoMemory, a read's failure.
    [[nodiscard]] static int readBox(jp2kit::InputBox& box, std::unique_ptr<JPXBox>& object);
    // Fills the box list from the family's top-level boxes; the first failure ends the walk.
    [[nodiscard]] int readTopLevelBoxes();
    // The data after the identifier of the first top-level UUID box that carries it:
    // Status::JP2UuidNotFound (data empty) when none does, Status::JP2BoxNotRead for a UUID box
    // too short to hold an identifier or a piece that cannot be read, or the control's status.
    [[nodiscard]] int readUuidBox(const BoxUuid& identifier, std::vector<std::uint8_t>& data);
    // readUuidBox, then the data written to the stream (a short write answers its last error).
    [[nodiscard]] int copyUuidBoxTo(const BoxUuid& identifier, PXIOStreamInf& stream);

protected:
    // One codestream while readers use it.
    struct CodestreamEntry {
        std::unique_ptr<jp2kit::Codestream> codestream;
        std::unique_ptr<jp2kit::InputBox> box;
        const jp2kit::JpxCodestreamSource* source = nullptr;
        int users = 0;
        bool cutShort = false;
    };

    // Makes the codestream of a closed entry (index in range), with its first user on success.
    [[nodiscard]] virtual int createCodestream(int index, CodestreamEntry& entry) = 0;
    [[nodiscard]] int finishOpen();
    void reset();

    std::unique_ptr<jp2kit::CompressedSource> m_compressed;
    std::unique_ptr<Jpeg2000CompressedSourceControlBase> m_control;
    std::unique_ptr<jp2kit::FamilySource> m_family;
    std::unique_ptr<jp2kit::JpxSource> m_jpx;
    std::vector<CodestreamEntry> m_codestreams;
    int m_count = 0;
    std::unique_ptr<PXIOStreamInf> m_worldFileReader;
    std::vector<std::unique_ptr<JPXBox>> m_boxes;
};

} // namespace Parvix
