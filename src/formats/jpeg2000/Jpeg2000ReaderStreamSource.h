#pragma once

#include "formats/jpeg2000/Jpeg2000ReaderSource.h"
#include "support/path/PXFilePath.h"

namespace Parvix {

// What the first bytes of a stream hold.
enum class Jpeg2000StreamKind { Unknown = 0, RawCodestream = 1, Jp2Family = 2 };

// Reads 12 bytes and goes back: the JP2 signature box gives Jp2Family; else the next 4 bytes
// (also gone back over) SOC and SIZ give RawCodestream; anything else Unknown. A short read
// answers the stream's last error, or Status::JP2FileNotOpened when it names none: never success
// without a kind.
[[nodiscard]] int classifyJpeg2000Stream(PXIOStreamInf& stream, Jpeg2000StreamKind& kind);

// A JPEG 2000 source over a file or a whole download in a program stream.
class Jpeg2000ReaderStreamSource : public Jpeg2000ReaderSource {
public:
    Jpeg2000ReaderStreamSource() = default;
    ~Jpeg2000ReaderStreamSource() override;

    // Status::JP2FileMissing, Status::JP2FileNotOpened, then as openStream. With
    // lookForWorldFile, a world file beside the file becomes the world-file reader.
    [[nodiscard]] int openFile(const PXFilePath& file, bool lookForWorldFile);
    // The stream (open, at its start) stays the caller's; the world-file reader becomes the
    // source's. Status::JP2FileNotOpened when the first bytes cannot be read,
    // Status::JP2NotJpeg2000 for other data or a file the JPX layer refuses, 1 for a JP2 file
    // without codestreams, Status::NoMemory.
    [[nodiscard]] int openStream(PXIOStreamInf& stream,
                                 std::unique_ptr<PXIOStreamInf> worldFileReader);

    const char* sourceName() const override;
    std::int64_t sourceSize() const override { return m_size; }
    bool isJp2Family() const { return m_jp2Family; }

private:
    [[nodiscard]] int createCodestream(int index, CodestreamEntry& entry) override;
    void closeStream();

    PXIOStreamInf* m_stream = nullptr;
    std::unique_ptr<PXIOStreamInf> m_ownedStream;
    bool m_jp2Family = false;
    std::int64_t m_size = 0;
};

} // namespace Parvix
