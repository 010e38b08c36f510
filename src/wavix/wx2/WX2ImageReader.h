#pragma once

#include "core/StageRef.h"
#include "wavix/reader/WavixSingleImageReaderBase.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class Encryption;
class PXIOStreamInf;
class WX2Decoder;
class WX2FileDBInfo;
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

private:
    WX2ImageReader();

    [[nodiscard]] int readIdentification(Identification& identification);
    [[nodiscard]] int readMetadataBlock();
    [[nodiscard]] int completeMetadata(std::int64_t streamSize);
    [[nodiscard]] int readDatabase(int memoryOption, int streamOption);
    [[nodiscard]] int initProperties(int memoryOption, int streamOption,
                                     const Identification& identification,
                                     PXIOStreamInf* worldFile);

    std::shared_ptr<PXIOStreamInf> m_stream;
    bool m_ownsStream = false;
    std::unique_ptr<Encryption> m_cipher;
    std::unique_ptr<WX2TableCipher> m_tableCipher;
    std::shared_ptr<WX2FileDBInfo> m_db;
    std::unique_ptr<WX2Decoder> m_decoder;
    bool m_dither = true;
    bool m_locked = false;
};

} // namespace Parvix
