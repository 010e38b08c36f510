/*
 * Writes and reads the Wvxlet package format. A package is a run of sections, each an FF mark, a
 * type byte and a body; it opens with a header section holding the signature string and closes
 * with a trailer section. The writers append to a byte buffer, and blocksNeededBody packs
 * ascending indices into from–to runs with the narrowest width that fits. parseWX2Request reads a
 * request package back into needs, expanding every run into its indices under a cap on their
 * total.
 */
#include "testserver/WX2Wire.h"

namespace Parvix::testserver {

namespace {

constexpr std::uint8_t kMark = 0xFF;
constexpr const char* kSignature = "wvxlet";
constexpr std::uint8_t kTagUInt8 = 1;

// Codes 1 and 2 mean one and two bytes; widthBytes maps code 3 to four bytes.
int widthCode(std::uint64_t largest) {
    return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 3;
}

int widthBytes(int code) {
    return code == 1 ? 1 : code == 2 ? 2 : 4;
}

} // namespace

void putSection(Bytes& out, std::uint8_t type, const Bytes& body) {
    out.push_back(kMark);
    out.push_back(type);
    out.insert(out.end(), body.begin(), body.end());
}

// The length counts the trailing zero: "ab" becomes 00 00 00 03 61 62 00.
void putWireString(Bytes& out, const std::string& text) {
    putBigEndian(out, text.size() + 1, 4);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void putPackageHeader(Bytes& out) {
    Bytes body;
    putWireString(body, kSignature);
    body.push_back(3);
    putBigEndian(body, 0, 4);
    putSection(out, kWX2Header, body);
}

void putPackageTrailer(Bytes& out) {
    putSection(out, kWX2Trailer, {});
}

// Every value goes out tagged as a single unsigned byte, followed by its item's name and shape.
Bytes metadataBody(const std::vector<WX2MetadataItem>& items) {
    Bytes body;
    putBigEndian(body, items.size(), 4);
    for (const WX2MetadataItem& item : items) {
        putBigEndian(body, 1, 4);
        putBigEndian(body, item.values.size(), 4);
        for (const std::uint8_t value : item.values) {
            body.push_back(kTagUInt8);
            body.push_back(value);
        }
        putWireString(body, item.name);
        body.push_back(item.scalar ? 1 : 2);
        putBigEndian(body, item.values.size(), 4);
        putBigEndian(body, 1, 4);
    }
    return body;
}

// `ascending` must be sorted. [2, 3, 4, 7] becomes the runs 2–4 and 7–7, written as 2 4 7 7 with
// count 4. The largest value, 7, then picks a one-byte list width. An empty list writes code 1 and
// count 0.
Bytes blocksNeededBody(std::uint32_t index, const std::vector<std::uint32_t>& ascending) {
    std::vector<std::uint32_t> runs;
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        if (i > 0 && ascending[i] == ascending[i - 1] + 1) {
            runs.back() = ascending[i];
            continue;
        }
        runs.push_back(ascending[i]);
        runs.push_back(ascending[i]);
    }
    std::uint64_t largest = runs.size();
    for (const std::uint32_t v : runs)
        largest = std::max<std::uint64_t>(largest, v);
    Bytes body;
    const int indexCode = widthCode(index);
    body.push_back(std::uint8_t(indexCode));
    putBigEndian(body, index, widthBytes(indexCode));
    const int listCode = runs.empty() ? 1 : widthCode(largest);
    body.push_back(std::uint8_t(listCode));
    putBigEndian(body, runs.size(), 4);
    for (const std::uint32_t v : runs)
        putBigEndian(body, v, widthBytes(listCode));
    return body;
}

// Reads sections until the trailer. A stream that ends first fails at the next mark.
std::optional<std::vector<WX2Need>> parseWX2Request(const Bytes& request, std::uint64_t maxIndices,
                                                    std::string& error) {
    ByteReader in(request);
    std::vector<WX2Need> needs;
    std::uint64_t indices = 0;
    bool first = true;
    for (;;) {
        const auto mark = in.bigEndian(1);
        const auto type = in.bigEndian(1);
        if (!mark || *mark != kMark || !type) {
            error = "a section without its mark";
            return std::nullopt;
        }
        if (first) {
            const auto length = in.bigEndian(4);
            const auto text = length ? in.take(*length) : std::nullopt;
            if (*type != kWX2Header || !text || text->empty() ||
                std::string(text->begin(), text->end() - 1) != kSignature || !in.take(5)) {
                error = "no package header";
                return std::nullopt;
            }
            first = false;
            continue;
        }
        if (*type == kWX2Trailer)
            return needs;
        if (*type != kWX2BlocksNeeded && *type != kWX2CodeBlocksNeeded) {
            error = "a section a request does not hold";
            return std::nullopt;
        }
        WX2Need need{std::uint8_t(*type), 0, {}};
        const auto indexCode = in.bigEndian(1);
        const auto index = indexCode && *indexCode >= 1 && *indexCode <= 3
                               ? in.bigEndian(widthBytes(int(*indexCode)))
                               : std::nullopt;
        const auto listCode = in.bigEndian(1);
        const auto count = in.bigEndian(4);
        // The count must be even because values come in from–to pairs, and all of them must fit in
        // the bytes left. That check is what lets the dereferences below go unchecked.
        if (!index || !listCode || *listCode < 1 || *listCode > 3 || !count || *count % 2 != 0 ||
            *count * std::uint64_t(widthBytes(int(*listCode))) > in.left()) {
            error = "a blocks-needed section that does not read";
            return std::nullopt;
        }
        need.index = std::uint32_t(*index);
        for (std::uint64_t i = 0; i < *count; i += 2) {
            const std::uint64_t from = *in.bigEndian(widthBytes(int(*listCode)));
            const std::uint64_t to = *in.bigEndian(widthBytes(int(*listCode)));
            // The total is checked across all sections before any run is expanded, so a run from 0
            // to 2^32 − 1 is refused without building its list.
            if (from > to || (indices += to - from + 1) > maxIndices) {
                error = "a run out of order or too long";
                return std::nullopt;
            }
            for (std::uint64_t v = from; v <= to; ++v)
                need.list.push_back(std::uint32_t(v));
        }
        needs.push_back(std::move(need));
    }
}

} // namespace Parvix::testserver
