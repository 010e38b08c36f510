// jpip-peer-index IN.jp2 OUT.jp2: writes IN with a codestream index box (cidx) after its
// codestream, the index a JPIP server such as OpenJPEG's opj_server cuts its data-bins by.
// OpenJPEG's encoder writes that box with nothing in it, so the tests' peer server needs this.
//
// The index holds the codestream's place (cptr), its main header's marker segments (mhix), each
// tile's tile-parts (tpix), each tile's header markers (thix) and, per component and tile, each
// precinct's packets, layer after layer (ppix). Packets are found through PLT or SOP markers:
// encode with -PLT or -SOP.
#include "support/fixtures/JpipCodestreamIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Index = Parvix::fixtures::JpipCodestreamIndex;

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xFF));
}

std::string box(const char* type, const std::string& contents) {
    std::string out;
    put(out, 8 + contents.size(), 4);
    out.append(type, 4);
    return out + contents;
}

// A manifest of the boxes that follow it, then the boxes.
std::string withManifest(const std::vector<std::string>& boxes) {
    std::string headers, bodies;
    for (const std::string& b : boxes) {
        headers += b.substr(0, 8);
        bodies += b;
    }
    return box("manf", headers) + bodies;
}

unsigned u16At(const std::string& bytes, std::uint64_t at) {
    return unsigned(static_cast<unsigned char>(bytes[at])) << 8 |
           static_cast<unsigned char>(bytes[at + 1]);
}

// A header's marker segments from `at` up to `end` or to the first SOD or SOT: each as marker,
// a count of 0 (repeats are listed one by one), the offset of its length field in the
// codestream and that field's value. `total` is the header's length.
std::string headerIndex(const std::string& file, std::uint64_t codestream, std::uint64_t at,
                        std::uint64_t end, std::uint64_t total) {
    std::string out;
    put(out, total, 8);
    while (at + 4 <= end) {
        const unsigned marker = u16At(file, at);
        if (marker == 0xFF93 || marker == 0xFF90)
            break;
        const unsigned length = u16At(file, at + 2);
        put(out, marker, 2);
        put(out, 0, 2);
        put(out, at + 2 - codestream, 8);
        put(out, length, 2);
        at += 2 + length;
    }
    return box("mhix", out);
}

// A fragment array of rows of (offset, length) pairs, as many in each row as in the longest, in
// 32-bit fields.
std::string fragmentArray(const std::vector<std::vector<Index::Range>>& rows,
                          std::uint64_t codestream) {
    std::size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    const int bytes = 4;
    std::string out;
    put(out, 0, 1);
    put(out, columns, bytes);
    put(out, rows.size(), bytes);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < columns; ++i) {
            const bool present = i < row.size() && row[i].length > 0;
            put(out, present ? row[i].offset - codestream : 0, bytes);
            put(out, present ? row[i].length : 0, bytes);
        }
    return box("faix", out);
}

bool fail(const std::string& why) {
    std::fprintf(stderr, "jpip-peer-index: %s\n", why.c_str());
    return false;
}

bool writeIndexed(const std::string& in, const std::string& out) {
    std::ifstream input(in, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input && !input.eof())
        return fail("cannot read " + in);
    std::string why;
    std::optional<Index> index = Index::read(bytes, &why);
    if (!index)
        return fail(in + ": " + why);
    if (index->codestreamBoxHeader.size() != 8)
        return fail(in + ": not a JP2 file with a codestream box of 32-bit length");
    // Offsets in the index count from the codestream's first byte.
    const std::uint64_t codestream = index->boxesBefore.size() + 8;
    const std::uint64_t length = bytes.size() - index->boxesAfter.size() - codestream;
    if (length + 8 > 0xFFFFFFFFu)
        return fail(in + ": a codestream of 4 GiB or more");

    const std::uint64_t mainStart = index->mainHeader.offset;
    const std::string mainIndex =
        headerIndex(bytes, codestream, mainStart + 2, mainStart + index->mainHeader.length,
                    index->mainHeader.length);

    std::vector<std::vector<Index::Range>> tileParts;
    std::vector<std::string> tileHeaders;
    for (const Index::Tile& tile : index->tiles) {
        tileParts.push_back(tile.tileParts);
        if (tile.tileParts.empty()) {
            tileHeaders.push_back(box("mhix", std::string(8, '\0')));
            continue;
        }
        const Index::Range first = tile.tileParts.front();
        std::uint64_t at = first.offset + 12;
        while (at + 2 <= first.offset + first.length && u16At(bytes, at) != 0xFF93)
            at += 2 + u16At(bytes, at + 2);
        tileHeaders.push_back(headerIndex(bytes, codestream, first.offset + 12,
                                          first.offset + first.length, at + 2 - first.offset));
    }

    std::vector<std::string> perComponent;
    const std::size_t tileCount = index->tiles.size();
    const std::size_t componentCount = index->components.size();
    const std::size_t layers = std::size_t(index->layers);
    for (std::size_t c = 0; c < componentCount; ++c) {
        std::vector<std::vector<Index::Range>> rows(tileCount);
        for (std::size_t t = 0; t < tileCount; ++t)
            for (const Index::Precinct& p : index->tiles[t].precincts) {
                if (std::size_t(p.component) != c)
                    continue;
                const std::uint64_t sequence = (p.id - t) / tileCount / componentCount;
                const std::size_t first = std::size_t(sequence) * layers;
                if (rows[t].size() < first + layers)
                    rows[t].resize(first + layers);
                for (std::size_t l = 0; l < layers && l < p.packets.size(); ++l)
                    rows[t][first + l] = p.packets[l];
            }
        perComponent.push_back(fragmentArray(rows, codestream));
    }

    // The written file: the boxes before the codestream box, an index finder box (iptr), the
    // codestream box, its index (cidx), the file index (fidx) whose proxy box leads from the
    // codestream box to its index, and the boxes after the codestream box.
    constexpr std::uint64_t kFinderBox = 24;
    const std::uint64_t codestreamBoxAt = index->boxesBefore.size() + kFinderBox;
    std::string codestreamBox;
    put(codestreamBox, 8 + length, 4);
    codestreamBox += "jp2c";

    std::string finder;
    put(finder, 0, 2); // this file
    put(finder, 0, 2); // one contiguous codestream
    put(finder, codestreamBoxAt + 8, 8);
    put(finder, length, 8);
    const std::string cidx = box(
        "cidx",
        box("cptr", finder) +
            withManifest(
                {mainIndex, box("tpix", withManifest({fragmentArray(tileParts, codestream)})),
                 box("thix", withManifest(tileHeaders)), box("ppix", withManifest(perComponent))}));
    const std::uint64_t cidxAt = codestreamBoxAt + 8 + length;

    std::string proxy;
    put(proxy, codestreamBoxAt, 8);
    proxy += codestreamBox;
    put(proxy, 1, 1); // one index box
    put(proxy, cidxAt, 8);
    proxy += cidx.substr(0, 8);
    const std::string fidx = box("fidx", box("prxy", proxy));

    std::string fidxAt;
    put(fidxAt, cidxAt + cidx.size(), 8);
    put(fidxAt, fidx.size(), 8);

    std::ofstream output(out, std::ios::binary);
    output << index->boxesBefore << box("iptr", fidxAt) << codestreamBox
           << bytes.substr(codestream, length) << cidx << fidx << index->boxesAfter;
    if (!output.flush())
        return fail("cannot write " + out);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jpip-peer-index IN.jp2 OUT.jp2\n");
        return 2;
    }
    return writeIndexed(argv[1], argv[2]) ? 0 : 1;
}
