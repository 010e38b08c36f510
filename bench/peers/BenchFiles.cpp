/*
 * Makes benchmark input files once in a cache folder, reads and writes whole files as bytes, and
 * scores 8-bit output against a reference by PSNR.
 */
#include "peers/BenchFiles.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace Parvix::bench {

std::string cachedFile(const std::string& name,
                       const std::function<bool(const std::string&)>& write) {
    // TELLURA_BENCH_DATA_DIR must come from the build; the error_code overloads here report
    // failures instead of throwing.
    const std::filesystem::path folder(TELLURA_BENCH_DATA_DIR);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return {};
    const std::string path = (folder / name).string();
    // An existing file is reused as it is, with no check that `write` would make the same bytes.
    if (std::filesystem::is_regular_file(path, error))
        return path;
    const std::string partial = path + ".part";
    // Writing to the ".part" path and renaming only on success means a failed write never leaves a
    // partial file under the final name.
    if (!write(partial) || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(partial, error);
        return {};
    }
    return path;
}

bool writeBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state after flush also reflects a failed open or write, so any of them gives
    // false.
    return bool(file.flush());
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double psnr8(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0)
        return std::numeric_limits<double>::infinity();
    // For example, a mean squared error of 1 gives 10 log10(65025), about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace Parvix::bench
