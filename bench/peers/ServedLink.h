#pragma once

#include "support/fixtures/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The link model of the streaming benchmarks (a bandwidth cap paced in short pieces, and a
// latency before each reply), a file served through it to GDAL's /vsicurl/, and the traffic
// counters every streamed view reports.
namespace Parvix::bench {

inline constexpr std::uint64_t kCapBitsPerSecond = 20'000'000;
inline constexpr std::chrono::milliseconds kLatency{20};
inline constexpr std::chrono::milliseconds kCapPause{10};

// The bytes the cap lets through in one pause.
std::size_t capPiece();
// Sends `reply` through the link.
void throughLink(fixtures::LoopbackHttpServer::Reply& reply);

// Round trips (HTTP requests), bytes_in (request targets) and bytes_out (reply bodies).
struct Traffic {
    std::uint64_t trips = 0;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
};

// The traffic between two readings, per iteration.
void setTrafficCounters(benchmark::State& state, const Traffic& before, const Traffic& after);

// A file served whole or by ranges at a path of a loopback server, through the link.
class ServedFile {
public:
    // Serves the file at `file` at `path` of `http`; this object must outlive the server's use
    // of it.
    ServedFile(const std::string& file, fixtures::LoopbackHttpServer& http,
               const std::string& path);

    std::uint64_t size() const { return m_body->size(); }
    Traffic traffic() const;

private:
    std::shared_ptr<const std::string> m_body;
    std::atomic<std::uint64_t> m_requests{0};
    std::atomic<std::uint64_t> m_bytesIn{0};
    std::atomic<std::uint64_t> m_bytesOut{0};
};

// GDAL set up for /vsicurl/: no directory listing on open, and ranges read one request after
// another (parallel requests would each get a link of their own).
void configureVsiCurl();

// The `w` x `h` RGB pixels (band after band) of overview level `level` at (x, y) of that level,
// from a fresh dataset over an emptied /vsicurl/ cache; the overview is the one GDAL picks for the
// buffer size. 0, or Status::Failure.
int readVsiCurlView(const std::string& url, int x, int y, int w, int h, int level,
                    std::vector<std::uint8_t>& rgb);
// The same read of a dataset GDAL opens by name (a file's path).
int readGdalView(const std::string& name, int x, int y, int w, int h, int level,
                 std::vector<std::uint8_t>& rgb);

} // namespace Parvix::bench
