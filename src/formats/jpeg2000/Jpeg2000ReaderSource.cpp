/*
 * Keeps the reference-counted table of a source's open codestreams and does the common end of an
 * open. finishOpen counts the codestreams, sizes the table and reads the top-level boxes, all
 * between the control scope's resume and suspend. openCodestream and closeCodestream then count
 * the users of each entry. The subclass creates the codestream on first use, and the last release
 * clears the entry.
 */
#include "formats/jpeg2000/Jpeg2000ReaderSource.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

namespace Parvix {

Jpeg2000ReaderSource::Jpeg2000ReaderSource() = default;

Jpeg2000ReaderSource::~Jpeg2000ReaderSource() {
    reset();
}

void Jpeg2000ReaderSource::reset() {
    // The entries, whose boxes are opened over the family, are cleared before the JPX and family
    // layers go.
    m_codestreams.clear();
    m_boxes.clear();
    m_count = 0;
    m_jpx.reset();
    m_family.reset();
    m_compressed.reset();
    m_control.reset();
}

bool Jpeg2000ReaderSource::codestreamCutShort(int index) const {
    return codestream(index) != nullptr && m_codestreams[std::size_t(index)].cutShort;
}

jp2kit::Codestream* Jpeg2000ReaderSource::codestream(int index) const {
    if (index < 0 || std::size_t(index) >= m_codestreams.size())
        return nullptr;
    return m_codestreams[std::size_t(index)].codestream.get();
}

int Jpeg2000ReaderSource::openCodestream(int index) {
    if (index < 0 || index >= m_count)
        return Status::JP2CodestreamIndex;
    CodestreamEntry& entry = m_codestreams[std::size_t(index)];
    // Later users share the first one's codestream; creation happens only when an entry has no
    // users.
    if (entry.users > 0) {
        ++entry.users;
        return Status::Ok;
    }
    return createCodestream(index, entry);
}

int Jpeg2000ReaderSource::closeCodestream(int index) {
    if (index < 0 || std::size_t(index) >= m_codestreams.size())
        return Status::Ok;
    CodestreamEntry& entry = m_codestreams[std::size_t(index)];
    // A close on an entry with no users is ignored, so extra closes cannot drive the count below
    // zero.
    if (entry.users > 0 && --entry.users == 0)
        entry = CodestreamEntry();
    return Status::Ok;
}

int Jpeg2000ReaderSource::finishOpen() {
    Jpeg2000ControlScope scope(m_control.get());
    if (const int status = scope.resume())
        return status;
    // Without a JPX layer, as for a raw codestream or a header the JPX layer did not open, there
    // is exactly one codestream.
    m_count = m_jpx ? m_jpx->countCodestreams() : 1;
    if (m_count == 0)
        return Status::JP2NoCodestream;
    if (const int status = statusOfVoid([&] { m_codestreams.resize(std::size_t(m_count)); }))
        return status;
    if (m_family)
        if (const int status = readTopLevelBoxes())
            return status;
    return scope.suspend();
}

} // namespace Parvix
