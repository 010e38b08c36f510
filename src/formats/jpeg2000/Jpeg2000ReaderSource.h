#pragma once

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
    [[nodiscard]] virtual int openCodestream(int index) = 0;
    // Lets one user go; the last one's close destroys the codestream. 0.
    virtual int closeCodestream(int index);
    [[nodiscard]] virtual int prepareCodestream(int) { return 0; }

    int codestreamCount() const { return m_count; }
    // Null while the codestream is not open.
    jp2kit::Codestream* codestream(int index) const;
    Jpeg2000CompressedSourceControlBase* control() const { return m_control.get(); }
    jp2kit::CompressedSource* compressedSource() const { return m_compressed.get(); }
    // Null for a raw codestream.
    const jp2kit::JpxSource* jpxSource() const { return m_jpx.get(); }
    jp2kit::FamilySource* familySource() const { return m_family.get(); }

protected:
    // One codestream while readers use it.
    struct CodestreamEntry {
        std::unique_ptr<jp2kit::Codestream> codestream;
        std::unique_ptr<jp2kit::InputBox> box;
        const jp2kit::JpxCodestreamSource* source = nullptr;
        int users = 0;
    };

    [[nodiscard]] int finishOpen();
    void reset();

    std::unique_ptr<jp2kit::CompressedSource> m_compressed;
    std::unique_ptr<Jpeg2000CompressedSourceControlBase> m_control;
    std::unique_ptr<jp2kit::FamilySource> m_family;
    std::unique_ptr<jp2kit::JpxSource> m_jpx;
    std::vector<CodestreamEntry> m_codestreams;
    int m_count = 0;
    std::unique_ptr<PXIOStreamInf> m_worldFileReader;
};

} // namespace Parvix
