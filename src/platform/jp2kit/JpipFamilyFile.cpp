#include "platform/jp2kit/JpipFamilyFile.h"

#include "platform/jp2kit/BigEndian_internal.h"
#include "platform/jp2kit/Boxes.h"

#include <set>
#include <span>

namespace Parvix::jp2kit {
namespace {

constexpr std::uint32_t kPlaceholder = boxType("phld");
constexpr std::uint32_t kCodestreamBox = boxType("jp2c");
// Placeholder flag: the original box's header is given and its contents are a metadata-bin.
constexpr std::uint32_t kOriginalInBin = 1;
// Placeholders lead from bin to bin at most this deep; a server's loop ends there.
constexpr int kMaxDepth = 16;

std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint64_t(get32(b, at)) << 32 | get32(b, at + 4);
}

// The top-level boxes the readers look at, those the client's metadata request names: their
// placeholders are followed.
bool wanted(std::uint32_t type) {
    return type == boxType("jp2h") || type == boxType("uuid") || type == boxType("asoc") ||
           type == boxType("xml ");
}

// Boxes whose contents are boxes, which may stand for sub-boxes by placeholders.
bool isSuperBox(std::uint32_t type) {
    return type == boxType("jp2h") || type == boxType("asoc") || type == boxType("res ");
}

void putBox(std::uint32_t type, std::span<const std::uint8_t> contents,
            std::vector<std::uint8_t>& out) {
    if (contents.size() <= 0xFFFFFFFFu - 8) {
        put32(out, std::uint32_t(contents.size() + 8));
        put32(out, type);
    } else {
        put32(out, 1);
        put32(out, type);
        const std::uint64_t length = contents.size() + 16;
        put32(out, std::uint32_t(length >> 32));
        put32(out, std::uint32_t(length));
    }
    out.insert(out.end(), contents.begin(), contents.end());
}

class Expander {
public:
    explicit Expander(const JpipBinSnapshot& bins) : m_bins(bins) {}
    const std::set<std::uint32_t>& missing() const { return m_missing; }

    // Appends the boxes of `b` to `out`, placeholders replaced. At the top level a box that
    // cannot be had yet is left out; below it, it makes the whole fail. False when something
    // was left out or failed; the types of the placeholders that could not be replaced are
    // kept in missing().
    bool boxes(std::span<const std::uint8_t> b, bool whole, bool top, int depth,
               std::vector<std::uint8_t>& out) {
        bool all = true;
        std::size_t at = 0;
        while (at < b.size()) {
            if (b.size() - at < 8)
                return false;
            std::uint64_t length = get32(b, at);
            const std::uint32_t type = get32(b, at + 4);
            std::size_t header = 8;
            if (length == 1) {
                if (b.size() - at < 16)
                    return false;
                length = get64(b, at + 8);
                header = 16;
            } else if (length == 0) {
                if (!whole)
                    return false;
                length = b.size() - at;
            }
            if (length < header || length > b.size() - at)
                return false;
            const std::span<const std::uint8_t> contents =
                b.subspan(at + header, std::size_t(length) - header);
            at += std::size_t(length);
            if (type == kCodestreamBox)
                continue;
            const std::size_t mark = out.size();
            bool had = true;
            if (type == kPlaceholder)
                had = placeholder(contents, top, depth, out);
            else if (isSuperBox(type))
                had = superBox(type, contents, depth, out);
            else
                putBox(type, contents, out);
            if (!had) {
                out.resize(mark);
                if (!top)
                    return false;
                all = false;
            }
        }
        return all;
    }

private:
    bool superBox(std::uint32_t type, std::span<const std::uint8_t> contents, int depth,
                  std::vector<std::uint8_t>& out) {
        std::vector<std::uint8_t> expanded;
        if (!boxes(contents, true, false, depth, expanded))
            return false;
        putBox(type, expanded, out);
        return true;
    }

    // True when the placeholder was replaced, or stands for nothing the readers look at.
    bool placeholder(std::span<const std::uint8_t> p, bool top, int depth,
                     std::vector<std::uint8_t>& out) {
        if (p.size() < 20 || (get32(p, 0) & kOriginalInBin) == 0)
            return true;
        const std::uint64_t id = get64(p, 4);
        const std::uint32_t type = get32(p, 16);
        if (type == kCodestreamBox || (top && !wanted(type)))
            return true;
        const JpipBin* bin = m_bins.find(JpipClass::Metadata, id);
        if (bin == nullptr || !bin->complete || depth >= kMaxDepth) {
            m_missing.insert(type);
            return false;
        }
        if (!isSuperBox(type)) {
            putBox(type, bin->bytes, out);
            return true;
        }
        return superBox(type, bin->bytes, depth + 1, out);
    }

    const JpipBinSnapshot& m_bins;
    std::set<std::uint32_t> m_missing;
};

} // namespace

std::vector<std::uint8_t> rebuildFamilyFile(const JpipBinSnapshot& bins,
                                            const std::vector<std::uint8_t>& codestream) {
    std::vector<std::uint8_t> out;
    if (const JpipBin* meta = bins.find(JpipClass::Metadata, 0))
        (void)Expander(bins).boxes(meta->bytes, meta->complete, true, 0, out);
    if (!codestream.empty()) {
        put32(out, 0);
        put32(out, kCodestreamBox);
        out.insert(out.end(), codestream.begin(), codestream.end());
    }
    return out;
}

std::vector<std::uint32_t> jpipMissingMetadata(const JpipBinSnapshot& bins) {
    const JpipBin* meta = bins.find(JpipClass::Metadata, 0);
    if (meta == nullptr || !meta->complete)
        return {boxType("jp2h")};
    Expander expander(bins);
    std::vector<std::uint8_t> out;
    (void)expander.boxes(meta->bytes, true, true, 0, out);
    return {expander.missing().begin(), expander.missing().end()};
}

} // namespace Parvix::jp2kit
