/*
 * Builds fuzz seed inputs: an 8-byte lead describing the image and record form, the record entries
 * planesetPayload writes in the interleaved layout, then a stream of reply records, the two padded
 * to equal length. replyRecord writes one reply from its flag bits; planeRecordsFuzzInput
 * assembles one input; planeRecordsFuzzSeeds names one input per record form plus a split long
 * skip and a key-index width of 3.
 */
#include "PlaneRecordsFuzzInput.h"

namespace Parvix::testenc {

namespace {

// Big-endian; width 0 writes nothing.
void putNumber(Bytes& out, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        out.push_back(std::uint8_t(value >> (8 * (width - 1 - i))));
}

// A band whose planes 0-4 are empty, 5-9 present (7 raw, 8 of length 0), the rest empty, then a
// band with planes 0 and 31: the record writer's own edge cases.
Descriptors sampleDescriptors(std::uint32_t subblocks, std::uint16_t bands) {
    // Steps of 96: the first 32 descriptors hold the sample band, the next 32 planes 0 and 31, the
    // last 32 stay empty. The bound base + 64 still fills a final step that has room only for the
    // two bands.
    Descriptors out(std::size_t(subblocks) * bands * 32);
    for (std::size_t base = 0; base + 64 <= out.size(); base += 96) {
        for (int p = 5; p <= 9; ++p) {
            Record r;
            r.raw = p == 7;
            // Plane 8 is a record of length 0; any other plane p holds p bytes.
            r.data.assign(p == 8 ? 0 : std::size_t(p), std::uint8_t(0x30 + p));
            r.distortion = std::uint16_t(0x4100 + p);
            r.keyIndex = std::uint32_t(p);
            out[base + std::size_t(p)] = r;
        }
        out[base + 32] = Record{false, {0xFF, 0x00, 0x7F}, 0x3F80, 1};
        out[base + 63] = Record{true, {0xAA}, 0, 2};
    }
    return out;
}

} // namespace

// Flags with neither 0x80 nor 0x40 stand alone. E.g. 0xC0 with the 4-byte sample and width 2 gives
// C0, 04, 3F 00, 00 03, 01 02 03 04: 10 bytes. Widths other than 1, 2 and 4 write no key index.
Bytes replyRecord(std::uint8_t flags, const Record& record, std::uint8_t keyIndexWidth) {
    Bytes out = {flags};
    if ((flags & 0xC0) == 0)
        return out;
    if ((flags & 0x80) != 0) {
        const Bytes length = varint(record.data.size(), 0, 0);
        out.insert(out.end(), length.begin(), length.end());
        putNumber(out, record.distortion, 2);
    }
    if (keyIndexWidth == 1 || keyIndexWidth == 2 || keyIndexWidth == 4)
        putNumber(out, record.keyIndex, keyIndexWidth);
    if ((flags & 0x40) != 0)
        out.insert(out.end(), record.data.begin(), record.data.end());
    return out;
}

std::vector<std::uint8_t> planeRecordsFuzzInput(const PlaneRecordsImage& image,
                                                const PlanesetLayout& layout,
                                                const Descriptors& descriptors,
                                                std::uint64_t trailingSkip, const Bytes& replies,
                                                std::uint8_t replyKeyIndexWidth) {
    // The records are always written interleaved; dropping 10 bytes removes the two lead bytes and
    // the 8-byte record count.
    PlanesetLayout interleaved = layout;
    interleaved.layout = 0;
    const Bytes payload = planesetPayload(descriptors, trailingSkip, interleaved);
    Bytes records(payload.begin() + 10, payload.end());
    // The split byte s puts the boundary at 8 + (n x s) / 256 of the n bytes after the lead:
    // zero-flag replies (nothing follows them) pad the replies to the records' length, s = 128.
    Bytes tail = replies;
    // Whichever of records and replies is shorter is padded with zeros to the other's length.
    if (tail.size() < records.size())
        tail.resize(records.size(), 0x00);
    while (records.size() < tail.size())
        records.push_back(0x00);
    // The key width sits in bits 2 and up: narrow_distortion_pipe gives 0x02 | 0x08 | 0x20 = 0x2A.
    const std::uint8_t form =
        std::uint8_t((layout.wideVarints ? 0x01 : 0) | (layout.distortion ? 0x02 : 0) |
                     (layout.keyIndexWidth << 2) | (layout.orderingKind == 1 ? 0x20 : 0));
    Bytes out = {image.widthCode,
                 image.heightCode,
                 image.levels,
                 std::uint8_t(image.subblock - 1),
                 std::uint8_t(image.bands - 1),
                 form,
                 128,
                 replyKeyIndexWidth};
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> planeRecordsFuzzSeeds() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    const PlaneRecordsImage image;
    const Descriptors descriptors = sampleDescriptors(4, image.bands);
    const Record sample{false, {1, 2, 3, 4}, 0x3F00, 3};
    struct Form {
        const char* name;
        bool wide;
        bool distortion;
        std::uint8_t keyWidth;
        std::uint8_t kind;
    };
    const Form forms[] = {
        {"wide_plain_subband", true, false, 0, 5},
        {"narrow_distortion_pipe", false, true, 2, 1},
        {"wide_distortion_key4", true, true, 4, 5},
        {"narrow_key1_pipe", false, false, 1, 1},
    };
    for (const Form& f : forms) {
        PlanesetLayout layout;
        layout.orderingKind = f.kind;
        layout.wideVarints = f.wide;
        layout.distortion = f.distortion;
        layout.keyIndexWidth = f.keyWidth;
        Bytes replies;
        // Five replies: length and data, the same with extra low flag bits, length only, data only
        // and no flags.
        for (std::uint8_t flags : {0xC0, 0xC2, 0x80, 0x40, 0x00}) {
            const Bytes reply = replyRecord(flags, sample, f.keyWidth);
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        out.emplace_back(
            f.name, planeRecordsFuzzInput(image, layout, descriptors, 1000, replies, f.keyWidth));
    }
    // A large skip that the 32-bit form splits, and a key-index width no record holds.
    PlanesetLayout narrow;
    narrow.wideVarints = false;
    Descriptors sparse(40);
    sparse[39] = Record{true, {9, 9}, 0, 0};
    // Only descriptor 39 holds a record, so 39 empties make one leading skip and the trailing skip
    // splits as appendSkip shows.
    out.emplace_back("narrow_long_skip",
                     planeRecordsFuzzInput(image, narrow, sparse, (1u << 28) + 3, {}, 0));
    PlanesetLayout odd;
    odd.keyIndexWidth = 3;
    // Here the records carry a 3-byte key index while replyRecord writes none for width 3.
    out.emplace_back("key_width_3",
                     planeRecordsFuzzInput(image, odd, sparse, 0, replyRecord(0xC0, sample, 3), 3));
    return out;
}

} // namespace Parvix::testenc
