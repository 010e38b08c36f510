#pragma once

#include <array>
#include <cstdint>

namespace Parvix {

class PXFilePath;
class PXIOStreamInf;

// The 8 bytes that open every Wavix file: "wavx" and four version bytes.
using WavixHeader = std::array<std::uint8_t, 8>;

inline constexpr int WavixGeneration2 = 2;
inline constexpr int WavixGeneration3 = 3;
inline constexpr int WavixGeneration4 = 4;

// The generation the version bytes name and whether the file is a raster (files of the maker's
// LiDAR format share the magic). 50607 for another magic, 50614 for an unknown generation.
[[nodiscard]] int classifyWavixHeader(const WavixHeader& header, int& generation, bool& raster);

// The header from the stream's start; the stream is left at its start. 50607 when the stream
// ends before 8 bytes; the stream's last error when a read falls short otherwise (the stream then
// stays where the read left it); a failing seek's status.
[[nodiscard]] int readWavixHeader(PXIOStreamInf& stream, WavixHeader& header);

// readWavixHeader, then classifyWavixHeader.
[[nodiscard]] int probeWavixStream(PXIOStreamInf& stream, int& generation, bool& raster);
// The same for a file; 50607 when it cannot be opened.
[[nodiscard]] int probeWavixFile(const PXFilePath& path, int& generation, bool& raster);

} // namespace Parvix
