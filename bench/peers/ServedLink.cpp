/*
 * Serves a file from the loopback HTTP server through a simulated link with latency and a
 * bandwidth cap, counts its requests and bytes, and reads views of served or local files through
 * GDAL. Each ServedFile's handler tallies requests into atomic counters that traffic() snapshots,
 * and setTrafficCounters turns two snapshots into per-iteration figures.
 */
#include "peers/ServedLink.h"

#include "core/PXStatus.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace Parvix::bench {

namespace {

// The bytes a Range header asks for ("bytes=a-b" pieces); the whole file without one.
std::uint64_t rangeBytes(const std::string& range, std::uint64_t size) {
    if (range.empty())
        return size;
    std::uint64_t total = 0;
    std::size_t at = range.find('=');
    while (at != std::string::npos) {
        const std::size_t dash = range.find('-', at + 1);
        const std::size_t next = range.find(',', at + 1);
        if (dash == std::string::npos)
            break;
        const std::string first = range.substr(at + 1, dash - at - 1);
        const std::string last =
            range.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
        const std::uint64_t a = first.empty() ? 0 : std::stoull(first);
        const std::uint64_t b = last.empty() ? size - 1 : std::stoull(last);
        // A suffix piece "-n" counts n bytes; others are clipped at the file end, so for size 1000
        // "bytes=0-99,200-" gives 100 + 800 = 900.
        total += first.empty() ? b : std::min(b, size - 1) - a + 1;
        at = next;
    }
    return total;
}

std::shared_ptr<const std::string> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>());
}

} // namespace

std::size_t capPiece() {
    // Bytes per second times the pause over 1000 bytes per chunk; with the pause in milliseconds,
    // 8,000,000 bits/s and 10 ms give 10,000-byte chunks, one per pause.
    return std::size_t(kCapBitsPerSecond / 8 * std::uint64_t(kCapPause.count()) / 1000);
}

void throughLink(fixtures::LoopbackHttpServer::Reply& reply) {
    reply.latency = kLatency;
    reply.chunkBytes = capPiece();
    reply.chunkDelay = kCapPause;
}

void setTrafficCounters(benchmark::State& state, const Traffic& before, const Traffic& after) {
    const double n = double(state.iterations());
    state.counters["round_trips"] = double(after.trips - before.trips) / n;
    state.counters["bytes_in"] = double(after.in - before.in) / n;
    state.counters["bytes_out"] = double(after.out - before.out) / n;
}

ServedFile::ServedFile(const std::string& file, fixtures::LoopbackHttpServer& http,
                       const std::string& path)
    : m_body(fileBytes(file)) {
    // The handler keeps `this`, so the ServedFile must outlive every request the server can still
    // route to it.
    http.setHandler(path, [this](const fixtures::LoopbackHttpServer::Request& r) {
        fixtures::LoopbackHttpServer::Reply reply;
        reply.sharedBody = m_body;
        throughLink(reply);
        ++m_requests;
        m_bytesIn += r.target.size();
        // Bytes in counts only the request target's length; HEAD replies add no body bytes out.
        if (r.method != "HEAD")
            m_bytesOut += rangeBytes(r.range, m_body->size());
        return reply;
    });
}

Traffic ServedFile::traffic() const {
    return {m_requests.load(), m_bytesIn.load(), m_bytesOut.load()};
}

void configureVsiCurl() {
    GDALAllRegister();
    // Stops GDAL listing the remote folder on open and sends multi-range reads one after another,
    // so the counted trips are the reads themselves.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("GDAL_HTTP_MULTIRANGE", "SERIAL");
}

int readVsiCurlView(const std::string& url, int x, int y, int w, int h, int level,
                    std::vector<std::uint8_t>& rgb) {
    // Clearing the cache makes every call fetch over the link again rather than answer from
    // earlier reads.
    VSICurlClearCache();
    return readGdalView("/vsicurl/" + url, x, y, w, h, level, rgb);
}

int readGdalView(const std::string& name, int x, int y, int w, int h, int level,
                 std::vector<std::uint8_t>& rgb) {
    GDALDatasetH dataset =
        GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return Status::Failure;
    // w and h are sizes at `level`; the source window is 2^level times larger and GDAL scales it
    // down, so level 2 with w 480 reads 1920 source columns.
    const int scale = 1 << level;
    rgb.resize(std::size_t(3) * std::size_t(w) * std::size_t(h));
    const CPLErr error =
        GDALDatasetRasterIO(dataset, GF_Read, x * scale, y * scale, w * scale, h * scale,
                            rgb.data(), w, h, GDT_Byte, 3, nullptr, 0, 0, 0);
    GDALClose(dataset);
    return error == CE_None ? Status::Ok : Status::Failure;
}

} // namespace Parvix::bench
