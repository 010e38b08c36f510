/*
 * Parses the big-endian structures of a WX2 stream, each reader starting at the stream's current
 * position unless it seeks itself: the file header (magic, version, band, level and size fields,
 * the subband offset table and an optional marker sequence), a subband section's head, its block
 * records one at a time or in chunks, and a block's header with code-length counts, symbol values,
 * step, code-block size and code-block offsets. Counts read from the stream are checked against a
 * fixed limit or the bytes left before anything is sized from them. Header and record outputs are
 * written only on success, while the chunked reader hands each record to its callback as soon as
 * it is parsed.
 */
#include "wavix/wx2/WX2FileFormat.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/wx2/WX2Limits_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Parvix {

namespace {

using wx2::MaxExtent;
// Caps the offset table at 3 x 31 + 1 = 94 entries and keeps every shift in extentAt below 32.
constexpr std::uint32_t MaxLevels = 31;

// Major 0 takes any minor and major 1 only minors 0 and 1, so 1.1 passes while 1.2 and 2.0 fail;
// the third byte is not checked.
bool versionSupported(const std::array<std::uint8_t, 3>& version) {
    if (version[0] > 1) {
        return false;
    }
    return version[0] == 0 || version[1] <= 1;
}

// The extent of a level-s image: the full size halved s times, rounding up.
std::uint64_t extentAt(std::uint64_t size, std::uint32_t shift) {
    // Size 5 at shift 1 gives (5 + 1) >> 1 = 3; at shift 0 the size is unchanged.
    return (size + (std::uint64_t{1} << shift) - 1) >> shift;
}

bool headerSane(const WX2FileHeader& h) {
    // Checked first so that levelShift, bounded by levels below, stays a valid shift amount for
    // extentAt.
    if (h.levels > MaxLevels) {
        return false;
    }
    if (h.width < 1 || h.width > MaxExtent || h.height < 1 || h.height > MaxExtent) {
        return false;
    }
    if (!h.hasValidRegion) {
        return true;
    }
    if (h.levelShift > h.levels) {
        return false;
    }
    // The valid region is in coordinates of the level-levelShift image: width 1000 at shift 2
    // gives 250 columns, so validX1 may be at most 249.
    const std::uint64_t w = extentAt(h.width, h.levelShift);
    const std::uint64_t ht = extentAt(h.height, h.levelShift);
    return h.validX0 <= h.validX1 && h.validX1 < w && h.validY0 <= h.validY1 && h.validY1 < ht;
}

int readMarker(PXBigEndianStream& in, std::uint8_t (&marker)[2]) {
    return in.stream().read(marker, 2) == 2 ? Status::Ok : Status::WX2ShortRead;
}

// Follows FF D0, FF D2, FF D3 in that order; anything else ends the header without an error.
int readMarkerSequence(PXBigEndianStream& in, WX2FileHeader& h) {
    std::uint8_t marker[2];
    if (int s = readMarker(in, marker); s != Status::Ok) {
        return s;
    }
    // Each marker's two bytes are consumed even when they match nothing, so the stream is left
    // just past the last marker read.
    if (marker[0] == 0xFF && marker[1] == 0xD0) {
        if (!in.readU32(h.metadataOffset)) {
            return Status::WX2ShortRead;
        }
        if (int s = readMarker(in, marker); s != Status::Ok) {
            return s;
        }
    }
    // Markers are looked for only in this order, so a D0 met after D2 ends the header like any
    // unknown marker.
    if (marker[0] == 0xFF && marker[1] == 0xD2) {
        if (!in.readU32(h.validX0) || !in.readU32(h.validY0) || !in.readU32(h.validX1) ||
            !in.readU32(h.validY1) || !in.readU32(h.levelShift)) {
            return Status::WX2ShortRead;
        }
        h.hasValidRegion = true;
        if (int s = readMarker(in, marker); s != Status::Ok) {
            return s;
        }
    }
    if (marker[0] == 0xFF && marker[1] == 0xD3) {
        // dataStart is the position just past D3; without D3 it keeps its default.
        h.dataStart = in.stream().tell();
    }
    return Status::Ok;
}

} // namespace

int readWX2FileHeader(PXIOStreamInf& stream, WX2FileHeader& header) {
    return statusOf(
        [&] {
            WX2FileHeader h;
            PXBigEndianStream in(stream);
            // Reading starts at the stream's current position; WX2FileDBInfo seeks to 0 before
            // each call.
            char magic[4];
            if (stream.read(magic, 4) != 4) {
                return Status::WX2ShortRead;
            }
            if (std::memcmp(magic, "wavx", 4) != 0) {
                return Status::WX2BadMagic;
            }
            if (stream.read(h.version.data(), 3) != 3) {
                return Status::WX2ShortRead;
            }
            if (!versionSupported(h.version)) {
                return Status::WX2BadHeader;
            }
            if (!in.readU32(h.bands) || !in.readU32(h.levels) || !in.readU32(h.width) ||
                !in.readU32(h.height)) {
                return Status::WX2ShortRead;
            }
            // A band count no reader shows is the image's fault, not the version's.
            if (h.bands < 1 || h.bands > 4) {
                return Status::WavixBadBandCount;
            }
            // Checked before the offset table is sized from the level count.
            if (h.levels > MaxLevels) {
                return Status::WX2BadHeader;
            }
            // 3 * levels + 1 big-endian u32 entries, so 4 levels give 13 offsets; readSubbands
            // treats a zero entry as an absent subband.
            h.subbandOffsets.resize(3 * h.levels + 1);
            if (!in.readU32Array(h.subbandOffsets.data(),
                                 static_cast<std::uint32_t>(h.subbandOffsets.size()))) {
                return Status::WX2ShortRead;
            }
            if (int s = readMarkerSequence(in, h); s != Status::Ok) {
                return s;
            }
            // headerSane repeats the level check and adds the extent and valid-region checks,
            // which need the markers read first.
            if (!headerSane(h)) {
                return Status::WX2BadHeader;
            }
            header = std::move(h);
            return Status::Ok;
        },
        Status::WX2NoMemory);
}

int readWX2SubbandHeader(PXIOStreamInf& stream, std::uint32_t bands, std::uint64_t sectionBytes,
                         WX2SubbandHeader& header) {
    PXBigEndianStream in(stream);
    std::uint8_t head[4];
    if (stream.read(head, 4) != 4) {
        return Status::WX2ShortRead;
    }
    // The section head is the FF AC marker followed by the dither x and y bytes.
    if (head[0] != 0xFF || head[1] != 0xAC) {
        return Status::WX2BadSection;
    }
    WX2SubbandHeader h;
    h.ditherX = head[2];
    h.ditherY = head[3];
    if (!in.readU32(h.blockCount)) {
        return Status::WX2ShortRead;
    }
    // Each record holds one u32 per band plus four corners, and the 8 covers the head and the
    // count: with 3 bands a record is 28 bytes, so 10 blocks need 288 bytes of section.
    const std::uint64_t recordBytes = std::uint64_t{4} * (bands + 4);
    if (8 + recordBytes * h.blockCount > sectionBytes) {
        return Status::WX2BadSection;
    }
    header = h;
    return Status::Ok;
}

namespace {

// The record of `bands` band offsets and four corners at `bytes` (big-endian), checked.
int parseWX2BlockRecord(const std::uint8_t* bytes, std::uint32_t sectionOffset, std::uint32_t bands,
                        std::uint32_t subbandWidth, std::uint32_t subbandHeight,
                        std::uint64_t dataEnd, WX2BlockRecord& record) {
    const auto field = [bytes](std::uint32_t i) {
        return bigEndianU32(bytes + 4 * std::size_t{i});
    };
    WX2BlockRecord r;
    r.bandOffsets.resize(bands);
    for (std::uint32_t b = 0; b < bands; ++b) {
        r.bandOffsets[b] = field(b);
    }
    r.x0 = field(bands);
    r.y0 = field(bands + 1);
    r.x1 = field(bands + 2);
    r.y1 = field(bands + 3);
    if (r.x0 > r.x1 || r.x1 >= subbandWidth || r.y0 > r.y1 || r.y1 >= subbandHeight) {
        return Status::WX2BadSection;
    }
    // A zero band offset passes unchecked; any other must point inside [sectionOffset, dataEnd).
    for (std::uint32_t offset : r.bandOffsets) {
        if (offset != 0 && (offset < sectionOffset || offset >= dataEnd)) {
            return Status::WX2BadSection;
        }
    }
    record = std::move(r);
    return Status::Ok;
}

std::uint64_t wx2BlockRecordBytes(std::uint32_t bands) {
    // bands + 4 big-endian u32 fields, widened first so a large band count cannot wrap.
    return 4 * (std::uint64_t{bands} + 4);
}

} // namespace

int readWX2BlockRecord(PXIOStreamInf& stream, std::uint32_t sectionOffset, std::uint32_t index,
                       std::uint32_t bands, std::uint32_t subbandWidth, std::uint32_t subbandHeight,
                       std::uint64_t dataEnd, WX2BlockRecord& record) {
    return statusOf(
        [&] {
            const std::uint64_t size = wx2BlockRecordBytes(bands);
            // Records follow the section's 4-byte head and 4-byte count, stored back to back by
            // index.
            const std::uint64_t at = sectionOffset + 8 + std::uint64_t{index} * size;
            if (stream.seek(static_cast<std::int64_t>(at), PXSeekBegin) != 0) {
                return Status::WX2SeekFailed;
            }
            // A single read takes a 32-bit length, so a record past that size is reported as
            // unreadable.
            if (size > 0xFFFFFFFFu) {
                return Status::WX2ShortRead;
            }
            std::vector<std::uint8_t> bytes(size);
            if (stream.read(bytes.data(), static_cast<std::uint32_t>(size)) != size) {
                return Status::WX2ShortRead;
            }
            return parseWX2BlockRecord(bytes.data(), sectionOffset, bands, subbandWidth,
                                       subbandHeight, dataEnd, record);
        },
        Status::WX2NoMemory);
}

int readWX2BlockRecords(PXIOStreamInf& stream, std::uint32_t sectionOffset, std::uint32_t count,
                        std::uint32_t bands, std::uint32_t subbandWidth,
                        std::uint32_t subbandHeight, std::uint64_t dataEnd,
                        const std::function<int(std::uint32_t, const WX2BlockRecord&)>& take) {
    return statusOf(
        [&] {
            const std::uint64_t size = wx2BlockRecordBytes(bands);
            // One seek and one read per chunk of records, where a record at a time would cost a
            // seek each: a large image has tens of thousands of blocks. A record larger than a
            // chunk is read alone.
            if (count == 0) {
                return Status::Ok;
            }
            if (stream.seek(std::int64_t{sectionOffset} + 8, PXSeekBegin) != 0) {
                return Status::WX2SeekFailed;
            }
            if (size > 0xFFFFFFFFu) {
                return Status::WX2ShortRead;
            }
            const auto perChunk =
                static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kWX2BlockRecordChunk / size));
            std::vector<std::uint8_t> chunk;
            // The records lie back to back, so each chunk's read continues where the previous one
            // stopped, with no further seek.
            for (std::uint64_t first = 0; first < count; first += perChunk) {
                const auto n =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(perChunk, count - first));
                chunk.resize(n * size);
                const std::uint32_t got =
                    stream.read(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
                // A short read is not refused at once: the whole records it did return are parsed
                // and handed to take before the first missing one yields WX2ShortRead.
                const std::uint32_t whole = static_cast<std::uint32_t>(got / size);
                for (std::uint32_t k = 0; k < n; ++k) {
                    if (k >= whole) {
                        return Status::WX2ShortRead;
                    }
                    WX2BlockRecord record;
                    if (int s = parseWX2BlockRecord(chunk.data() + k * size, sectionOffset, bands,
                                                    subbandWidth, subbandHeight, dataEnd, record);
                        s != Status::Ok) {
                        return s;
                    }
                    // take receives the record's index within the section; a non-Ok status from it
                    // stops the walk and is returned unchanged.
                    if (int s = take(static_cast<std::uint32_t>(first + k), record);
                        s != Status::Ok) {
                        return s;
                    }
                }
            }
            return Status::Ok;
        },
        Status::WX2NoMemory);
}

// Checks a block's code-length counts, where counts[i] is the number of codes of length i + 1.
bool wx2CountsValid(std::span<const std::uint8_t, 16> counts) {
    // Each code of length l takes 2^(16 - l) of the 2^16 leaves of a 16-bit code space.
    std::uint32_t codes = 0;
    std::uint32_t space = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        codes += counts[i];
        // Kraft sum scaled to 2^16: two codes of length 1 fill 2 x 2^15 = 65536 exactly, so one
        // more code of any length overflows it.
        space += std::uint32_t{counts[i]} << (15 - i);
    }
    if (codes > 256 || space > (1u << 16)) {
        return false;
    }
    // The decoding tree has room for 256 inner nodes, one per distinct proper prefix; long codes
    // that leave much of the code space unused can need more even with few codes. Canonical codes
    // aligned to 16 bits ascend, so distinct prefixes are counted as changes along the list.
    std::uint32_t innerNodes = 0;
    // For each depth, aligned walks the canonical codes in order, and each new depth-bit prefix of
    // a code longer than the depth counts one inner node; last resets per depth.
    for (int depth = 0; depth < 16; ++depth) {
        std::uint32_t aligned = 0;
        std::uint32_t last = 0xFFFFFFFFu;
        for (int length = 1; length <= 16; ++length) {
            const std::uint32_t unit = 1u << (16 - length);
            for (int i = 0; i < counts[length - 1]; ++i, aligned += unit) {
                // Two codes of length 1 give one node, the root at depth 0; a single code of
                // length 16 gives one node at each of the 16 depths.
                const std::uint32_t prefix = aligned >> (16 - depth);
                if (length > depth && prefix != last) {
                    ++innerNodes;
                    last = prefix;
                }
            }
        }
    }
    return innerNodes <= 256;
}

int readWX2BlockHeader(PXIOStreamInf& stream, std::uint32_t blockWidth, std::uint32_t blockHeight,
                       std::uint64_t dataEnd, WX2TableCipher* cipher, WX2BlockHeader& header) {
    return statusOf(
        [&] {
            PXBigEndianStream in(stream);
            std::uint8_t marker[2];
            if (stream.read(marker, 2) != 2) {
                return Status::WX2ShortRead;
            }
            if (marker[0] != 0xFF || marker[1] != 0xAA) {
                return Status::WX2BadSection;
            }
            WX2BlockHeader h;
            if (stream.read(h.counts.data(), 16) != 16) {
                return Status::WX2ShortRead;
            }
            // Counts are deciphered before validation, so the checks see the deciphered values.
            if (cipher != nullptr) {
                cipher->decipher(h.counts);
            }
            if (!wx2CountsValid(h.counts)) {
                return Status::WX2BadSection;
            }
            // wx2CountsValid has capped the codes at 256, so at most 256 symbol values are read.
            std::uint32_t symbols = 0;
            for (std::uint8_t c : h.counts) {
                symbols += c;
            }
            h.values.resize(symbols);
            if (stream.read(h.values.data(), symbols) != symbols) {
                return Status::WX2ShortRead;
            }
            if (cipher != nullptr && symbols > 0) {
                cipher->decipher(h.values);
            }
            std::uint32_t stepBits = 0;
            if (!in.readU32(stepBits) || !in.readU32(h.codeBlockWidth) ||
                !in.readU32(h.codeBlockHeight)) {
                return Status::WX2ShortRead;
            }
            // The step is the float whose bits are the u32 read big-endian; a zero step is finite
            // and passes, and WX2Dequantizer::dequantize turns it into zero coefficients.
            h.step = std::bit_cast<float>(stepBits);
            // Zero code-block sizes are refused because they are divisors below.
            if (!std::isfinite(h.step) || h.codeBlockWidth == 0 || h.codeBlockHeight == 0) {
                return Status::WX2BadSection;
            }
            // Code blocks tile the block, rounding up: a 100 x 60 block with 32 x 32 code blocks
            // gives 4 across, 2 down and 8 offsets.
            const std::uint64_t across =
                (std::uint64_t{blockWidth} + h.codeBlockWidth - 1) / h.codeBlockWidth;
            const std::uint64_t down =
                (std::uint64_t{blockHeight} + h.codeBlockHeight - 1) / h.codeBlockHeight;
            const std::uint64_t count = across * down;
            // The offsets themselves lie in the band's data: a count that cannot is refused
            // before anything is sized from it.
            const std::int64_t here = stream.tell();
            if (here < 0 || static_cast<std::uint64_t>(here) + 4 * count > dataEnd) {
                return Status::WX2BadSection;
            }
            h.offsets.resize(count);
            if (!in.readU32Array(h.offsets.data(), static_cast<std::uint32_t>(count))) {
                return Status::WX2ShortRead;
            }
            // Offsets must not decrease and must each lie before dataEnd; equal neighbours pass.
            std::uint32_t previous = 0;
            for (std::uint32_t offset : h.offsets) {
                if (offset < previous || offset >= dataEnd) {
                    return Status::WX2BadSection;
                }
                previous = offset;
            }
            header = std::move(h);
            return Status::Ok;
        },
        Status::WX2NoMemory);
}

} // namespace Parvix
