#pragma once

#include "core/StageRef.h"
#include "wavix/reader/WavixSingleImageReaderBase.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Parvix {

class Encryption;
class PXIOStreamInf;
class WX2DBInfo;
class WX2Decoder;
class WX2TableCipher;

// The image stage of one WX2 image: a WX2 file, or the WX2 stream a container embeds. A locked
// image is unlocked at its first decode.
class WX2ImageReader : public WavixSingleImageReaderBase {
public:
    static constexpr int StripRows = 64;

    // Null when memory runs out.
    static StageRef<WX2ImageReader> create();
    ~WX2ImageReader() override;

    // `manager` (may be null) is retained. With `ownsStream` the reader closes the stream when
    // it goes. `worldFile` (may be null) is read over the image's geo coordinates. Stream option
    // 2 keeps the stream open between strips; memory option 4 keeps every block's headers.
    // 50607 for a stream shorter than 8 bytes, 50605 for a metadata block that cannot be
    // reached, 50505 for one that cannot be parsed, 50601 for 2 bands, 50608 for an unexpected
    // failure while the database is read; else the stream's, the database's or the metadata's.
    [[nodiscard]] int open(PXIReferenceCountedObject* manager,
                           std::shared_ptr<PXIOStreamInf> stream, bool ownsStream,
                           PXIOStreamInf* worldFile, int memoryOption, int streamOption);

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    // A locked image is unlocked first; until that succeeds every call fails (4005, 4006, 4009,
    // 4011). 8117 for a scene outside the valid region at its level.
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;
    const char* sourceName() const override;

    int resolutionLevels() const override;
    bool isLocked() const override { return m_locked; }

protected:
    WX2ImageReader();

    // Verifies the key against the image's signature without keying the reader's cipher.
    bool acceptsPassword(KeyProvider& provider) override;

    // Keys the cipher of a locked image, once: the first caller to succeed does it, under the
    // unlock mutex, and every later call answers 0 at once.
    [[nodiscard]] int unlockOnce();
    bool unlocked() const { return !m_locked || m_unlocked.load(std::memory_order_acquire); }
    // The image's properties from the database and the reader's metadata.
    [[nodiscard]] int initProperties(int memoryOption, int streamOption,
                                     const Identification& identification,
                                     PXIOStreamInf* worldFile);
    [[nodiscard]] int makeCipher();
    Encryption& cipher() const { return *m_cipher; }
    void setDatabase(std::shared_ptr<WX2DBInfo> db) { m_db = std::move(db); }
    // Ends decoding and lets the database go, before what it reads from goes.
    void dropDatabase();
    // Stored-image rectangle and decode level of a scene; the database's status.
    [[nodiscard]] int sceneToDatabase(const PXISceneRect& scene, WX2Rect& rect, int& level) const;
    void setLocked(bool locked) { m_locked = locked; }

private:
    [[nodiscard]] int readIdentification(Identification& identification);
    [[nodiscard]] int readMetadataBlock();
    [[nodiscard]] int completeMetadata(std::int64_t streamSize);
    [[nodiscard]] int readDatabase(int memoryOption, int streamOption);

    std::shared_ptr<PXIOStreamInf> m_stream;
    bool m_ownsStream = false;
    std::unique_ptr<Encryption> m_cipher;
    std::unique_ptr<WX2TableCipher> m_tableCipher;
    std::shared_ptr<WX2DBInfo> m_db;
    std::unique_ptr<WX2Decoder> m_decoder;
    bool m_dither = true;
    bool m_locked = false;
    // Guards the keying of the cipher, which other threads may be deciphering with once it is
    // keyed; a leaf.
    std::mutex m_unlockMutex;
    std::atomic<bool> m_unlocked{false};
};

} // namespace Parvix
