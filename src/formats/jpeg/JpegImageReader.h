#pragma once

#include "core/StageRef.h"
#include "formats/jpeg/Jpeg12Decoder_internal.h"
#include "image/stage/PXIGeoImageReader.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>

namespace Parvix {

namespace jpegshim {
struct Decoder;
}

// Reads a JPEG file. 8-bit files decode through libjpeg; a file libjpeg refuses is tried again as
// a 12-bit JPEG through GDAL (the second mode), delivered as 16-bit samples of 0 to 4095. Only
// full resolution is read; strips follow the decoder's natural batch of rows, and strips read top
// to bottom decode the file once.
class JpegImageReader : public PXIGeoImageReader {
public:
    static StageRef<JpegImageReader> create();
    ~JpegImageReader() override;

    // Status::ReaderFileMissing, Status::ReaderFileNotOpened, Status::JpegComponentCount,
    // Status::JpegDecodeFailed, Status::NoMemory; else the world file's status.
    [[nodiscard]] int initialize(const PXFilePath& file, bool useWorldFile);
    // The JPEG in a stream the reader takes over, of `size` bytes (8-bit only: the second mode
    // needs a file); no world file.
    [[nodiscard]] int initialize(std::unique_ptr<PXIOStreamInf> stream, std::int64_t size);

    // True while the 8-bit decoder is in use.
    bool isEightBit() const { return m_eightBit; }

    const char* sourceName() const override;
    [[nodiscard]] int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override { return 0; }

private:
    JpegImageReader() : PXIGeoImageReader(false) {}

    struct DecoderDeleter {
        void operator()(jpegshim::Decoder* decoder) const;
    };

    [[nodiscard]] int openDecoder();
    [[nodiscard]] int openEightBit();
    [[nodiscard]] int openTwelveBit();
    [[nodiscard]] int setLayout(std::uint32_t width, std::uint32_t height, int components,
                                int batchRows);
    [[nodiscard]] int decodeEightBit(PXIBandBuffer& strip, std::uint32_t firstRow,
                                     std::uint32_t endRow, std::uint32_t firstColumn,
                                     std::uint32_t columns);
    static bool readAt(void* user, std::int64_t position, std::uint8_t* buffer,
                       std::uint32_t capacity, std::uint32_t& got) noexcept;

    std::unique_ptr<PXIOStreamInf> m_stream;
    PXFilePath m_path;
    std::int64_t m_fileSize = 0;
    std::unique_ptr<jpegshim::Decoder, DecoderDeleter> m_decoder;
    Jpeg12Decoder m_twelveBit;
    bool m_adobe = false;
    bool m_eightBit = true;
};

} // namespace Parvix
