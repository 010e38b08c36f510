/*
 * Reads binary PGM/PPM files into SourceImage planes, writes pictures back as 8-bit PGM/PPM, and
 * builds seeded synthetic pictures. readPnm drives the PnmHeader cursor: three number() calls for
 * width, height and maximum, then dataStart(), which must come right after the third number. The
 * cursor's m_at starts just past the two magic bytes and only moves forward. In both directions
 * samples are stored pixel by pixel with the bands interleaved, and generatedImage depends only on
 * its arguments.
 */
#include "testenc/SourceImages.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace Parvix::testenc {

namespace {

class PnmHeader {
public:
    explicit PnmHeader(const Bytes& file) : m_file(file) {}

    // Skips white space and '#' comments, then reads at most ten decimal digits, so the value
    // stays below 10^10 and fits the uint64_t; range checks are left to the caller. Throws when no
    // digit is found, as at end of file or on a letter.
    std::uint64_t number() {
        skipSpaceAndComments();
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (m_at < m_file.size() && std::isdigit(m_file[m_at]) != 0 && digits < 10) {
            value = value * 10 + (m_file[m_at++] - '0');
            ++digits;
        }
        if (digits == 0)
            throw std::invalid_argument("PNM header: a number expected");
        return value;
    }
    // Exactly one white-space byte ends the header.
    std::size_t dataStart() {
        // m_at sits on the byte after the maximum's last digit, which must be white space; a '#'
        // there is not white space, so it throws.
        if (m_at >= m_file.size() || std::isspace(m_file[m_at]) == 0)
            throw std::invalid_argument("PNM header: no white space before the samples");
        return m_at + 1;
    }
    // Read cursor into m_file, starting after the two magic bytes and advanced only by number().
    std::size_t m_at = 2;

private:
    // A comment runs up to the newline, which the next turn then skips as white space; a comment
    // at end of file stops at the size.
    void skipSpaceAndComments() {
        while (m_at < m_file.size()) {
            if (m_file[m_at] == '#') {
                while (m_at < m_file.size() && m_file[m_at] != '\n')
                    ++m_at;
            } else if (std::isspace(m_file[m_at]) != 0) {
                ++m_at;
            } else {
                return;
            }
        }
    }
    // A reference to the caller's buffer, so a PnmHeader must not outlive the file it reads.
    const Bytes& m_file;
};

} // namespace

SourceImage readPnm(const Bytes& file) {
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '5' && file[1] != '6'))
        throw std::invalid_argument("a binary PGM (P5) or PPM (P6) file");
    const std::size_t bands = file[1] == '5' ? 1 : 3;
    PnmHeader header(file);
    const std::uint64_t width = header.number();
    const std::uint64_t height = header.number();
    const std::uint64_t maximum = header.number();
    // Sides past 32 bits are refused before the narrowing casts below; a maximum above 255
    // switches to two bytes per sample.
    if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || maximum == 0 ||
        maximum > 65535)
        throw std::invalid_argument("PNM size or maximum value out of range");
    const std::size_t start = header.dataStart();
    const std::uint64_t bytes = maximum > 255 ? 2 : 1;
    // Dividing the remaining bytes, rather than multiplying the sizes, cannot overflow. Example: a
    // 4 x 3 P6 with maximum 255 needs 36 bytes; with 35 the result is 35 / 1 / 3 / 4 = 2 rows,
    // fewer than 3, so it throws. Trailing extra bytes are ignored.
    if ((file.size() - start) / bytes / bands / width < height)
        throw std::invalid_argument("PNM file shorter than its samples");
    SourceImage image;
    image.width = std::uint32_t(width);
    image.height = std::uint32_t(height);
    image.bands.assign(bands, Plane(image.width, image.height));
    std::size_t at = start;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (std::size_t b = 0; b < bands; ++b) {
                // Samples are kept as stored, not rescaled to the maximum; a two-byte sample is
                // most significant byte first, so 0x01 0x2C gives 300.
                std::int32_t v = file[at++];
                if (bytes == 2)
                    v = (v << 8) | file[at++];
                image.bands[b].at(x, y) = v;
            }
    return image;
}

Bytes writePnm(const SourceImage& image) {
    if (image.bands.size() != 1 && image.bands.size() != 3)
        throw std::invalid_argument("a PGM or PPM holds one or three bands");
    // The stated maximum is always 255, whatever range the planes hold.
    const std::string header = (image.bands.size() == 1 ? "P5\n" : "P6\n") +
                               std::to_string(image.width) + " " + std::to_string(image.height) +
                               "\n255\n";
    Bytes file(header.begin(), header.end());
    file.reserve(file.size() + std::size_t(image.width) * image.height * image.bands.size());
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (const Plane& band : image.bands)
                file.push_back(std::uint8_t(std::clamp(band.at(x, y), 0, 255)));
    return file;
}

SourceImage generatedImage(std::uint32_t width, std::uint32_t height, std::size_t bands,
                           std::uint32_t seed, std::int32_t lo, std::int32_t hi) {
    if (width == 0 || height == 0 || bands == 0 || hi < lo)
        throw std::invalid_argument("a non-empty picture with lo <= hi");
    SourceImage image;
    image.width = width;
    image.height = height;
    image.bands.assign(bands, Plane(width, height));
    // Computed in double so that hi - lo cannot overflow for extreme int32 bounds.
    const double span = double(hi) - double(lo);
    // Xorshift state, advanced once per sample in band, row, column order, so the same seed always
    // gives the same noise.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t b = 0; b < bands; ++b)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const double fx = double(x) / width;
                const double fy = double(y) / height;
                const double dx = fx - 0.4 - 0.1 * double(b);
                const double dy = fy - 0.5;
                // v is built on 0..1 from several parts: a horizontal ramp, mirrored in odd bands,
                // plus a vertical one. A disc of radius sqrt(0.06), whose centre moves right by
                // 0.1 per band, adds 0.2. Stripes on every seventh pair of columns, shifted by
                // band, add 0.05. Noise adds less than 0.05.
                double v = 0.45 * (b % 2 == 0 ? fx : 1.0 - fx) + 0.25 * fy;
                if (dx * dx + dy * dy < 0.06)
                    v += 0.2;
                if ((x / 2 + b) % 7 == 0)
                    v += 0.05;
                v += 0.05 * double(state % 1000) / 1000.0;
                // The parts can add up to more than 1, so clamping keeps the sample inside lo..hi;
                // the cast truncates, e.g. lo 0, hi 255 and v 0.5 give 127.
                v = std::min(std::max(v, 0.0), 1.0);
                image.bands[b].at(x, y) = std::int32_t(double(lo) + v * span);
            }
    return image;
}

} // namespace Parvix::testenc
