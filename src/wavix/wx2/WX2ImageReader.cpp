/*
 * Opens one WX2 image from a stream and serves it as a strip-decoding image stage. open runs a
 * fixed sequence: it reads the identification bytes and the file header, parses an optional
 * metadata block into the reader's metadata, records the stream's size and name, closes the
 * stream, builds the cipher, and reads the database through the table cipher. From the database it
 * then derives the dimensions, pixel layout and magnification range. Decoding runs decodeBegin,
 * which unlocks a locked image once and makes a single decoder over the database, then decodeStrip
 * for each strip and decodeEnd; teardown drops the decoder, then the database, then the stream.
 */
#include "wavix/wx2/WX2ImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/lock/Encryption.h"
#include "wavix/reader/WavixMetadataTags.h"
#include "wavix/wx2/WX2Decoder.h"
#include "wavix/wx2/WX2FileDBInfo.h"
#include "wavix/wx2/WX2FileFormat.h"
#include "wavix/wx2/WX2Unlock.h"

#include <limits>
#include <new>

namespace Parvix {

namespace {

// Compared with open's streamOption and memoryOption; any other value leaves the database's stream
// keeping and block-header keeping off.
constexpr int KeepStreamOpen = 2;
constexpr int KeepBlockHeaders = 4;
constexpr double LargestMagnification = 1048576.0; // 2^20

// The tables of a locked image pass through the reader's cipher, keyed once it is unlocked.
class EncryptionTableCipher : public WX2TableCipher {
public:
    // Holds only a reference: the reader declares m_cipher before m_tableCipher, so the Encryption
    // is made first and destroyed last.
    explicit EncryptionTableCipher(const Encryption& cipher) : m_cipher(cipher) {}
    void decipher(std::span<std::uint8_t> bytes) override {
        m_cipher.decrypt(bytes.data(), bytes.size());
    }

private:
    const Encryption& m_cipher;
};

// Maps a band count to its colour scheme: 1 gray, 3 RGB, 4 CMYK; any other count, such as 2,
// leaves `scheme` as it was and answers false.
bool schemeOfBands(int bands, PXColorScheme& scheme) {
    switch (bands) {
    case 1:
        scheme = PXColorSchemeGray;
        return true;
    case 3:
        scheme = PXColorSchemeRGB;
        return true;
    case 4:
        scheme = PXColorSchemeCMYK;
        return true;
    default:
        return false;
    }
}

} // namespace

// A nothrow new gives null when memory runs out instead of throwing; strips are StripRows (64)
// rows high.
StageRef<WX2ImageReader> WX2ImageReader::create() {
    return adoptNew(new (std::nothrow) WX2ImageReader, StripRows);
}

WX2ImageReader::WX2ImageReader() : WavixSingleImageReaderBase(false) {}

// The decoder and database are let go before the stream; the stream is closed only when the reader
// owns it and it is still open, and the close status is ignored.
WX2ImageReader::~WX2ImageReader() {
    dropDatabase();
    if (m_ownsStream && m_stream && m_stream->isOpened())
        (void)m_stream->close();
}

int WX2ImageReader::open(PXIReferenceCountedObject* manager, std::shared_ptr<PXIOStreamInf> stream,
                         bool ownsStream, PXIOStreamInf* worldFile, int memoryOption,
                         int streamOption) {
    // The stream and manager are stored before the null check, so a null stream still replaces any
    // stream held before.
    m_stream = std::move(stream);
    m_ownsStream = ownsStream;
    setStageManager(manager);
    if (!m_stream)
        return Status::InvalidArgument;
    if (const int status = initialize(false))
        return status;
    Identification identification{};
    if (const int status = readIdentification(identification))
        return status;
    // The metadata must be filled here because the dither and lock flags below are read from it.
    if (const int status = readMetadataBlock())
        return status;
    // The size is found by seeking to the end and reading the position; a negative position counts
    // as failure.
    if (m_stream->seek(0, PXSeekEnd) != Status::Ok)
        return m_stream->lastError();
    const std::int64_t size = m_stream->tell();
    if (size < 0)
        return m_stream->lastError();
    if (const int status = m_stream->close())
        return status;
    if (const int status = completeMetadata(size))
        return status;
    // m_dither is false only when NoDither is present.
    m_dither = !m_metadata->hasTag(MetadataTag::NoDither);
    m_locked = m_metadata->hasTag(MetadataTag::FileIsLocked);
    // The cipher is made for every image, locked or not, because the database is always handed the
    // table cipher.
    if (const int status = makeCipher())
        return status;
    if (const int status = readDatabase(memoryOption, streamOption))
        return status;
    return initProperties(memoryOption, streamOption, identification, worldFile);
}

// m_cipher must exist before the table cipher, which binds a reference to it.
int WX2ImageReader::makeCipher() {
    return statusOfVoid([&] {
        m_cipher = std::make_unique<Encryption>();
        m_tableCipher = std::make_unique<EncryptionTableCipher>(*m_cipher);
    });
}

// unlocked() checks without the mutex first; under the mutex a relaxed load is enough, since the
// mutex orders it after an earlier unlocker's store. A failed unlock leaves m_unlocked false, so a
// later call tries again with the key scope's keys. The release store makes the keyed cipher
// visible to any thread that sees true through unlocked()'s acquire load.
int WX2ImageReader::unlockOnce() {
    if (unlocked())
        return Status::Ok;
    const std::lock_guard lock(m_unlockMutex);
    if (m_unlocked.load(std::memory_order_relaxed))
        return Status::Ok;
    if (const int status = unlockWavixImage(*m_cipher, *m_metadata, keyScope().get()))
        return status;
    m_unlocked.store(true, std::memory_order_release);
    return Status::Ok;
}

bool WX2ImageReader::acceptsPassword(KeyProvider& provider) {
    // Once unlocked the image needs no key, as a WX3 lock whose keys are all open takes any.
    return unlocked() || keyOpensWavixImage(*m_metadata, provider);
}

// Opens the stream if needed and reads the fixed-size identification from offset 0. A short read
// answers WavixShortStream at end of stream and the stream's error otherwise. On success the
// stream is rewound to 0.
int WX2ImageReader::readIdentification(Identification& identification) {
    if (!m_stream->isOpened()) {
        if (const int status = m_stream->open())
            return status;
    }
    if (m_stream->seek(0, PXSeekBegin) != Status::Ok)
        return m_stream->lastError();
    if (m_stream->read(identification.data(), identification.size()) != identification.size())
        return m_stream->atEnd() ? Status::WavixShortStream : m_stream->lastError();
    if (m_stream->seek(0, PXSeekBegin) != Status::Ok)
        return m_stream->lastError();
    // The last byte is forced to zero whatever the file holds there.
    identification.back() = 0;
    return Status::Ok;
}

int WX2ImageReader::readMetadataBlock() {
    if (m_stream->seek(0, PXSeekBegin) != Status::Ok)
        return Status::WavixMetadataUnreachable;
    WX2FileHeader header;
    if (const int status = readWX2FileHeader(*m_stream, header))
        return status;
    // Refused before the database is read: its records are laid out by the band count.
    PXColorScheme scheme = PXColorSchemeNone;
    if (!schemeOfBands(static_cast<int>(header.bands), scheme))
        return Status::WavixBadBandCount;
    // A zero offset means no metadata block; the metadata stays as it is.
    if (header.metadataOffset == 0)
        return Status::Ok;
    std::uint8_t marker[2] = {};
    if (m_stream->seek(header.metadataOffset, PXSeekBegin) != Status::Ok ||
        m_stream->read(marker, sizeof marker) != sizeof marker)
        return Status::WavixMetadataUnreachable;
    // A block that does not start with the expected two-byte marker is ignored, not refused.
    if (marker[0] != 0xFF || marker[1] != 0xD1)
        return Status::Ok;
    // A block that does not parse may have lost the lock tags: opening it anyway would take
    // enciphered tables for plain ones.
    PXIMetadataClassicalReader reader(*m_metadata, *m_stream);
    return reader.read();
}

// Only fills tags the metadata lacks, so a size or name already present is kept; the name is set
// only from a non-empty URI. For example, a 1,000,000-byte stream with no InputFileSize tag gets
// 1e6.
int WX2ImageReader::completeMetadata(std::int64_t streamSize) {
    PXIMetadataEditor editor(*m_metadata);
    if (!m_metadata->hasTag(MetadataTag::InputFileSize)) {
        if (const int status = editor.setInputFileSize(static_cast<double>(streamSize)))
            return status;
    }
    const char* uri = m_stream->uri();
    if (uri && *uri && !m_metadata->hasTag(MetadataTag::InputName))
        return editor.setInputName(uri);
    return Status::Ok;
}

int WX2ImageReader::readDatabase(int memoryOption, int streamOption) {
    int status = Status::Ok;
    try {
        status = statusOf([&] {
            // The dither flag and the two option flags are fixed when the database is made.
            auto db = std::make_shared<WX2FileDBInfo>(m_stream, m_tableCipher.get(), m_dither,
                                                      streamOption == KeepStreamOpen,
                                                      memoryOption == KeepBlockHeaders);
            // m_db is set before readDatabase runs, so after a failed or throwing read it is still
            // set; the reset below clears it for any non-Ok status.
            m_db = db;
            return db->readDatabase();
        });
    } catch (...) {
        // An exception that escapes statusOf becomes WavixDatabaseException.
        status = Status::WavixDatabaseException;
    }
    if (status != Status::Ok)
        m_db.reset();
    return status;
}

int WX2ImageReader::initProperties(int memoryOption, int streamOption,
                                   const Identification& identification, PXIOStreamInf* worldFile) {
    if (const int status = setReaderInfo(memoryOption, streamOption, identification))
        return status;
    // The reported dimensions are those of the valid region, not the whole stored extent.
    const WX2Rect& valid = m_db->validRegion();
    setDimensions(static_cast<std::uint32_t>(valid.width()),
                  static_cast<std::uint32_t>(valid.height()));
    PXColorScheme scheme = PXColorSchemeNone;
    // The band count is checked again, this time as the database reports it.
    if (!schemeOfBands(m_db->bands(), scheme))
        return Status::WavixBadBandCount;
    if (const int status = statusOf([&] {
            // One 8-bit unsigned sample per band.
            PXIPixel layout(scheme, static_cast<std::uint16_t>(m_db->bands()), PXSampleTypeUInt8);
            if (const int s = setPixelProps(layout))
                return s;
            // A copy: taking the properties removes their tags from the reader's own metadata.
            const PXIMetadataDatabase tags(*m_metadata);
            return initFromMetadata(tags, layout, true, true);
        }))
        return status;
    // The smallest magnification is that of the coarsest resolution level; the largest is the
    // fixed 2^20.
    setMagnificationRange(magnificationOfLevel(resolutionLevels()), LargestMagnification);
    if (!worldFile)
        return Status::Ok;
    bool found = false;
    // Whether a world file matched is discarded; only the read's status is returned.
    return readWorldFileStream(*worldFile, found, false);
}

int WX2ImageReader::resolutionLevels() const {
    // Levels stored, less the database's level shift; 0 when no database is held.
    return m_db ? m_db->levels() - m_db->levelShift() : 0;
}

int WX2ImageReader::dimensionsAtMagnification(double m, std::uint32_t& width,
                                              std::uint32_t& height) const {
    if (!m_db)
        return Status::InvalidArgument;
    if (!(m >= minMagnification() && m <= maxMagnification())) // NaN too
        return Status::OutOfRange;
    std::int64_t w = 0, h = 0;
    // The size is that of the database's region at the level the magnification maps to.
    if (const int status = m_db->regionSizeAtLevel(levelOfMagnification(m), w, h))
        return status;
    // The database works in 64-bit sizes; a width or height above 4294967295 is refused rather
    // than truncated.
    if (w > std::numeric_limits<std::uint32_t>::max() ||
        h > std::numeric_limits<std::uint32_t>::max())
        return Status::WX2ExtentOverflow;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return Status::Ok;
}

void WX2ImageReader::dropDatabase() {
    // The decoder releases a shared database's lock, so it goes before the database.
    m_decoder.reset();
    // Resetting null pointers does nothing, so a second call, as from the destructor, is harmless.
    m_db.reset();
}

int WX2ImageReader::sceneToDatabase(const PXISceneRect& scene, WX2Rect& rect, int& level) const {
    if (!m_db)
        return Status::InvalidArgument;
    const IntRect r = scene.toRect();
    // The scene's integer rectangle and its mapped level go to the database, which picks the
    // stored rectangle and the level to decode.
    return m_db->sceneToDatabase({r.x0, r.y0, r.x1, r.y1},
                                 levelOfMagnification(scene.magnification()), rect, level);
}

int WX2ImageReader::decodeBegin(const PXIPixel&, const PXISceneRect& scene) {
    if (!m_db)
        return Status::InvalidArgument;
    // One decoder is made after the first successful unlock and reused for later scenes; each call
    // only sets the new scene on it, with the stage's strip height.
    if (!m_decoder) {
        // No decoder is made while the image stays locked: the next read asks again.
        if (const int status = unlockOnce())
            return status;
        if (const int status =
                statusOfVoid([&] { m_decoder = std::make_unique<WX2Decoder>(*m_db); }))
            return status;
    }
    WX2Rect rect;
    int decodeLevel = 0;
    if (const int status = sceneToDatabase(scene, rect, decodeLevel))
        return status;
    return m_decoder->setScene(rect, decodeLevel, stripHeight(), interruptDelegate());
}

int WX2ImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect&) {
    // Before a decodeBegin has made a decoder, every strip fails with InvalidArgument.
    return m_decoder ? m_decoder->decodeStrip(strip) : Status::InvalidArgument;
}

int WX2ImageReader::decodeEnd() {
    // Ending without a decoder is not an error.
    return m_decoder ? m_decoder->endScene() : Status::Ok;
}

const char* WX2ImageReader::sourceName() const {
    // Null when no stream is held.
    return m_stream ? m_stream->uri() : nullptr;
}

} // namespace Parvix
