/*
 * Opens a JPEG 2000 source over a stream and builds codestreams from it. openFile opens a file,
 * and optionally a world file beside it, then passes both to openStream. openStream classifies the
 * first bytes and builds the compressed source and its control. For JP2-family data it also opens
 * the family and JPX layers. createCodestream later builds each codestream from the JPX layer when
 * there is one, otherwise from the compressed source, resuming the control only around that work.
 * The source always points at the stream in use but owns it only when openFile created it.
 */
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/J2KKitCall.h"
#include "formats/jpeg2000/Jpeg2000CompressedSource.h"
#include "support/path/PXFileSystem.h"
#include "support/path/PXWorldFileExtension.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

#include <algorithm>
#include <cstring>

namespace Parvix {
namespace {

// Compared against the first 12 bytes of a stream; kCodestreamStart is compared against its first
// 4 when these do not match.
constexpr std::uint8_t kSignatureBox[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                            0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// A short read's status: the stream's last error, which a file stream leaves at 0 at its end.
int shortReadStatus(PXIOStreamInf& stream) {
    const int error = stream.lastError();
    return error != Status::Ok ? error : Status::JP2FileNotOpened;
}

} // namespace

// The position is restored after each successful read, so a caller that passed a stream at its
// start still has it there. The second read therefore takes the same first 4 bytes again. A stream
// shorter than 12 bytes fails at the first read and is never compared with kCodestreamStart.
int classifyJpeg2000Stream(PXIOStreamInf& stream, Jpeg2000StreamKind& kind) {
    kind = Jpeg2000StreamKind::Unknown;
    std::uint8_t bytes[12];
    if (stream.read(bytes, 12) != 12)
        return shortReadStatus(stream);
    // A relative seek back over exactly what was read; a failing seek's status is returned with
    // kind still Unknown.
    if (const int status = stream.seek(-12, PXSeekCurrent))
        return status;
    if (std::memcmp(bytes, kSignatureBox, sizeof kSignatureBox) == 0) {
        kind = Jpeg2000StreamKind::Jp2Family;
        return Status::Ok;
    }
    // Only reached when the signature differs. Unknown with Status::Ok is a valid answer, which
    // openStream turns into JP2NotJpeg2000.
    if (stream.read(bytes, 4) != 4)
        return shortReadStatus(stream);
    if (const int status = stream.seek(-4, PXSeekCurrent))
        return status;
    if (std::memcmp(bytes, kCodestreamStart, sizeof kCodestreamStart) == 0)
        kind = Jpeg2000StreamKind::RawCodestream;
    return Status::Ok;
}

// reset() runs before closeStream(), the same order openStream uses before taking a new stream.
Jpeg2000ReaderStreamSource::~Jpeg2000ReaderStreamSource() {
    reset();
    closeStream();
}

// Whatever stream m_stream points at is closed if still open, whether or not the source owns it.
// The owned stream is dropped only after that close, and the world-file reader is closed and
// deleted as well.
void Jpeg2000ReaderStreamSource::closeStream() {
    if (m_stream != nullptr && m_stream->isOpened())
        (void)m_stream->close();
    m_stream = nullptr;
    m_ownedStream.reset();
    if (m_worldFileReader)
        (void)closeAndDeleteStream(m_worldFileReader);
}

// Neither a missing world file nor one that fails setUp is an error: the source then opens without
// a world-file reader. The world-file stream is only set up here, never opened.
int Jpeg2000ReaderStreamSource::openFile(const PXFilePath& file, bool lookForWorldFile) {
    return statusOf([&] {
        if (!pathExists(file))
            return Status::JP2FileMissing;
        // The file stream is created here but handed to the source only after openStream returns.
        auto stream = std::make_unique<PXIOFileStream>();
        if (stream->setUp(file, "rb") != Status::Ok || stream->open() != Status::Ok)
            return Status::JP2FileNotOpened;
        std::unique_ptr<PXIOStreamInf> worldFile;
        char extension[4] = {};
        if (lookForWorldFile && worldFileExtension(file, extension) == Status::Ok) {
            const PXFilePath worldPath = file.withExtension(extension);
            if (pathExists(worldPath)) {
                auto reader = std::make_unique<PXIOFileStream>();
                if (reader->setUp(worldPath, "rb") == Status::Ok)
                    worldFile = std::move(reader);
            }
        }
        PXIOStreamInf& opened = *stream;
        const int status = openStream(opened, std::move(worldFile));
        // Assigned after openStream because openStream calls closeStream, which resets
        // m_ownedStream. Assigning earlier would destroy the stream it was about to read. The
        // stream stays owned even when openStream fails, since m_stream already points at it.
        m_ownedStream = std::move(stream);
        return status;
    });
}

int Jpeg2000ReaderStreamSource::openStream(PXIOStreamInf& stream,
                                           std::unique_ptr<PXIOStreamInf> worldFileReader) {
    // Any previous stream, world-file reader and base state are released first, so openStream can
    // be called again on the same object.
    reset();
    closeStream();
    m_stream = &stream;
    m_worldFileReader = std::move(worldFileReader);
    // The size is taken before classification and given to the compressed source as its length.
    m_size = streamSize(stream);
    Jpeg2000StreamKind kind = Jpeg2000StreamKind::Unknown;
    // Any failure of the classifier, including a failing seek, is reported as JP2FileNotOpened
    // rather than as its own status.
    if (classifyJpeg2000Stream(stream, kind) != Status::Ok)
        return Status::JP2FileNotOpened;
    if (kind == Jpeg2000StreamKind::Unknown)
        return Status::JP2NotJpeg2000;
    m_jp2Family = kind == Jpeg2000StreamKind::Jp2Family;
    if (const int status = statusOfVoid([&] {
            // Memory failure while building these two objects returns Status::NoMemory through
            // statusOfVoid.
            m_compressed = std::make_unique<Jpeg2000CompressedSource>(stream, m_size);
            m_control = std::make_unique<Jpeg2000CompressedSourceControl>(stream, false);
        }))
        return status;
    if (m_jp2Family) {
        const int status = kitStatusOf([&] {
            m_family = std::make_unique<jp2kit::FamilySource>();
            m_jpx = std::make_unique<jp2kit::JpxSource>();
            // The family layer reads through the compressed source, and the JPX layer reads
            // through the family. Either refusing makes the data count as not JPEG 2000.
            if (!m_family->open(m_compressed.get()) || m_jpx->open(*m_family) < 0)
                return Status::JP2NotJpeg2000;
            return Status::Ok;
        });
        // The control is suspended before returning so that a failed open leaves it in the
        // suspended state.
        if (status != Status::Ok) {
            (void)m_control->suspend();
            return status;
        }
    }
    return finishOpen();
}

const char* Jpeg2000ReaderStreamSource::sourceName() const {
    // Null until a stream has been given to openStream, and again after closeStream.
    return m_stream != nullptr ? m_stream->uri() : nullptr;
}

int Jpeg2000ReaderStreamSource::createCodestream(int index, CodestreamEntry& entry) {
    // The scope resumes the control for the duration of the kit calls; its own suspend is called
    // explicitly below so its status can be returned.
    Jpeg2000ControlScope scope(m_control.get());
    if (const int status = scope.resume())
        return status;
    const int status = kitStatusOf([&] {
        // Built in a local entry so the caller's entry is replaced only on success; on any failure
        // it is left as it was.
        CodestreamEntry opened;
        opened.codestream = std::make_unique<jp2kit::Codestream>();
        if (m_jpx) {
            opened.source = m_jpx->accessCodestream(index);
            opened.box = std::make_unique<jp2kit::InputBox>();
            // An index the JPX layer has no codestream for yields a null source and
            // JP2NotJpeg2000.
            if (opened.source == nullptr || !opened.source->openStream(*opened.box, *m_family))
                return Status::JP2NotJpeg2000;
            opened.codestream->create(*opened.box);
        } else {
            opened.codestream->create(m_compressed.get());
        }
        opened.codestream->requireRoomForTiles();
        opened.cutShort = opened.codestream->cutShort();
        // The new entry starts with a single user.
        opened.users = 1;
        entry = std::move(opened);
        return Status::Ok;
    });
    const int suspended = scope.suspend();
    // A kit failure takes precedence; the suspend status is returned only when the codestream was
    // built.
    return status != Status::Ok ? status : suspended;
}

} // namespace Parvix
