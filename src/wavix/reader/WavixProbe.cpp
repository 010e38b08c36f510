/*
 * Reads the eight-byte Wavix header from a stream's start and classifies it by its fifth and sixth
 * bytes into a generation and a raster flag. probeWavixStream chains the two steps, and
 * probeWavixFile does the same over a file it opens and closes.
 */
#include "wavix/reader/WavixProbe.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

#include <memory>

namespace Parvix {

int classifyWavixHeader(const WavixHeader& header, int& generation, bool& raster) {
    // A foreign first four bytes get the same status as a truncated stream.
    if (header[0] != 'w' || header[1] != 'a' || header[2] != 'v' || header[3] != 'x')
        return Status::WavixShortStream;
    switch (header[4]) {
    case 1:
    case 2:
        generation = WavixGeneration2;
        raster = true;
        return Status::Ok;
    case 3:
        // Containers from second version byte 4 on hold WX4 images.
        generation = header[5] < 4 ? WavixGeneration3 : WavixGeneration4;
        raster = true;
        return Status::Ok;
    // A first version byte of 4 names generation 4, but the source is not a raster.
    case 4:
        generation = WavixGeneration4;
        raster = false;
        return Status::Ok;
    default:
        return Status::WavixUnknownGeneration;
    }
}

int readWavixHeader(PXIOStreamInf& stream, WavixHeader& header) {
    if (const int status = stream.seek(0, PXSeekBegin))
        return status;
    // A short read at the stream's end is a short stream; any other short read returns the
    // stream's own error.
    if (stream.read(header.data(), std::uint32_t(header.size())) != header.size())
        return stream.atEnd() ? Status::WavixShortStream : stream.lastError();
    // Rewinds so that the caller's next read starts at byte 0.
    return stream.seek(0, PXSeekBegin);
}

int probeWavixStream(PXIOStreamInf& stream, int& generation, bool& raster) {
    WavixHeader header{};
    if (const int status = readWavixHeader(stream, header))
        return status;
    return classifyWavixHeader(header, generation, raster);
}

int probeWavixFile(const PXFilePath& path, int& generation, bool& raster) {
    std::unique_ptr<PXIOStreamInf> stream = openFileStream(path, "rb");
    if (!stream)
        return Status::WavixShortStream;
    const int status = probeWavixStream(*stream, generation, raster);
    (void)closeAndDeleteStream(stream);
    return status;
}

} // namespace Parvix
