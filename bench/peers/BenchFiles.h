#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Files the benchmarks make once and keep under the build tree, so that a second run skips the
// slow encoders.
namespace Parvix::bench {

// The file `name` in the build tree's benchmark data folder, made by `write` (given a temporary
// path beside it, renamed into place only when `write` answers true) unless it exists already.
// Empty when the folder cannot be made or `write` fails.
std::string cachedFile(const std::string& name,
                       const std::function<bool(const std::string&)>& write);

// `bytes` as the whole of the file at `path`; false when it cannot be written.
bool writeBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// The whole of the file at `path` (empty when it cannot be read).
std::vector<std::uint8_t> readBytes(const std::string& path);

// The peak signal-to-noise ratio in dB of 8-bit samples `b` against `a` (infinity when equal).
double psnr8(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace Parvix::bench
