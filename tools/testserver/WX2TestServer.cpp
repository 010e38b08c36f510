/*
 * Builds the Wvxlet packages the WX2 test server sends and answers its HTTP requests. answer picks
 * an image by its "img" query, then either writes the schema package or parses the hexadecimal
 * request package into needs. replyPackage turns those needs into block header and code block
 * sections, copying bytes from the encoded file at the offsets its layout records.
 * faultyWX2Package bends a finished package for the package faults; the code block faults act
 * earlier, inside codeBlockBody, and the carrier faults act on the HTTP reply. The fault settings
 * and the exchange log share one mutex, and packages are built outside it.
 */
#include "testserver/WX2TestServer.h"

#include "testenc/LockEncoder.h"
#include "testserver/QueryText.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace Parvix::testserver {

namespace {

using Reply = fixtures::LoopbackHttpServer::Reply;

// A request naming more indices than this is refused, as a real server would.
constexpr std::uint64_t kMaxRequestIndices = std::uint64_t(1) << 20;
// The package header section as putPackageHeader writes it: mark and type (2), string length (4),
// "wvxlet" with its zero (7), one byte and four zeros (5), so 18 in all.
constexpr std::size_t kHeaderBytes = 18;
constexpr std::uint8_t kEmpty = 1;
constexpr std::uint8_t kFilled = 0;

Bytes u32Body(std::uint32_t value) {
    Bytes body;
    putBigEndian(body, value, 4);
    return body;
}

// Throws rather than reading past the end when a layout offset and size do not fit inside the
// encoded file.
Bytes slice(const Bytes& file, std::uint64_t offset, std::uint64_t size) {
    if (offset + size > file.size())
        throw std::out_of_range("a layout past the file");
    return Bytes(file.begin() + std::ptrdiff_t(offset),
                 file.begin() + std::ptrdiff_t(offset + size));
}

// A block without data is its index and one empty flag. Otherwise it is a filled flag, then for
// each band an empty flag or a filled flag followed by its tables, copied from the file.
Bytes blockHeaderBody(const WX2ServedImage& image, const testenc::WX2BlockLayout& block,
                      std::uint32_t index) {
    Bytes body = u32Body(index);
    if (!block.hasData) {
        body.push_back(kEmpty);
        return body;
    }
    body.push_back(kFilled);
    for (const testenc::WX2BandLayout& band : block.bands) {
        if (!band.present) {
            body.push_back(kEmpty);
            continue;
        }
        body.push_back(kFilled);
        // The length prefix 16 matches the 16 bytes of counts copied on the next lines.
        putBigEndian(body, 16, 4);
        const Bytes counts = slice(image.file, band.tables, 16);
        body.insert(body.end(), counts.begin(), counts.end());
        putBigEndian(body, band.valueCount, 4);
        // Values and step as the file holds them (the values enciphered for a locked image).
        const Bytes rest = slice(image.file, band.tables + 16, band.valueCount + 4);
        body.insert(body.end(), rest.begin(), rest.end());
    }
    return body;
}

// Its bytes after FF A3 and the two after it as FF 00 pairs: every bit a one, which no table
// that leaves the all-ones code free decodes.
Bytes garbled(Bytes bytes) {
    // Starts at index 2 to keep the FF A3 and alternates by absolute index. For example, FF A3 12
    // 34 56 78 becomes FF A3 FF 00 FF 00.
    for (std::size_t i = 2; i < bytes.size(); ++i)
        bytes[i] = i % 2 == 0 ? 0xFF : 0x00;
    return bytes;
}

// The code block as `fault` sends it: with EmptyCodeBlocks no band has bytes, with
// OtherImageCodeBlocks they are those of `image.other` at the same place.
Bytes codeBlockBody(const WX2ServedImage& image, std::size_t subband, std::uint32_t blockIndex,
                    std::uint32_t k, WX2Fault fault) {
    // Falls back to the image's own code blocks when it has no other image, or when the other's
    // grid has no block at this subband and index.
    const bool other = fault == WX2Fault::OtherImageCodeBlocks && image.other &&
                       subband < image.other->layout.subbands.size() &&
                       blockIndex < image.other->layout.subbands[subband].blocks.size();
    const WX2ServedImage& source = other ? *image.other : image;
    const testenc::WX2BlockLayout& block = source.layout.subbands[subband].blocks[blockIndex];
    Bytes body = u32Body(k);
    for (const testenc::WX2BandLayout& band : block.bands) {
        // Each of these cases writes a zero byte count for the band, so the body still has one
        // entry per band.
        if (fault == WX2Fault::EmptyCodeBlocks || !block.hasData || !band.present ||
            k >= band.codeBlocks.size()) {
            putBigEndian(body, 0, 4);
            continue;
        }
        // The code block and the two bytes after it, which the decoder reads too.
        Bytes bytes = slice(source.file, band.codeBlocks[k].offset, band.codeBlocks[k].size + 2);
        // Garbling comes before enciphering, so a locked image's garbled bytes still go through
        // the cipher.
        if (fault == WX2Fault::GarbledCodeBlocks)
            bytes = garbled(std::move(bytes));
        if (!image.imageKey.empty())
            bytes = testenc::bfCfb64(image.imageKey, std::move(bytes), true);
        // The count written is the size of what bfCfb64 returned, not the size of the slice in the
        // file.
        putBigEndian(body, bytes.size(), 4);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return body;
}

// Takes the count from the first present band, on the rule that all present bands of a block share
// it; a block with no present band gives 0.
std::uint64_t codeBlockCount(const testenc::WX2BlockLayout& block) {
    for (const testenc::WX2BandLayout& band : block.bands) {
        if (band.present)
            return band.codeBlocks.size();
    }
    return 0;
}

} // namespace

// A linear scan of the table below; an unknown name yields none.
std::optional<WX2Fault> wx2FaultNamed(std::string_view name) {
    // The carrier's faults (404, truncated) have no place inside a package.
    constexpr std::array<std::pair<WX2Fault, std::string_view>, 10> kNames = {{
        {WX2Fault::BadSignature, "bad-signature"},
        {WX2Fault::MissingMark, "missing-mark"},
        {WX2Fault::UnknownType, "unknown-type"},
        {WX2Fault::ShortSection, "short-section"},
        {WX2Fault::LengthPastEnd, "length-past-end"},
        {WX2Fault::HugePairRange, "huge-pair-range"},
        {WX2Fault::IndexOutsideSchema, "index-outside-schema"},
        {WX2Fault::EmptyReply, "empty"},
        {WX2Fault::OtherImageCodeBlocks, "other-image-blocks"},
        {WX2Fault::GarbledCodeBlocks, "garbled-blocks"},
    }};
    for (const auto& [fault, n] : kNames)
        if (n == name)
            return fault;
    return std::nullopt;
}

// Faults that rewrite the package return from inside the switch. Faults that break out add the
// sections in `injected` right after the 18-byte header. The default case returns the package
// unchanged, and it covers the carrier faults and the code block faults, which act elsewhere. The
// package must start with a full header.
Bytes faultyWX2Package(WX2Fault fault, Bytes body, std::uint32_t bands) {
    Bytes injected;
    switch (fault) {
    case WX2Fault::BadSignature:
        // Index 6 is the first letter of the signature, after the mark, the type and the 4-byte
        // length.
        body[6] = 'x';
        return body;
    case WX2Fault::MissingMark:
        if (body.size() > kHeaderBytes)
            body[kHeaderBytes] = 0;
        return body;
    case WX2Fault::ShortSection:
        // 23 bytes keep the header, the next section's mark and type, and three bytes of its body.
        body.resize(std::min(body.size(), kHeaderBytes + 5));
        return body;
    case WX2Fault::EmptyReply:
        // Drops everything after the header and puts the trailer back.
        body.resize(kHeaderBytes);
        putPackageTrailer(body);
        return body;
    case WX2Fault::UnknownType:
        putSection(injected, 12, {});
        break;
    case WX2Fault::LengthPastEnd: {
        Bytes code = u32Body(0);
        // Code block index 0 with a first band byte count far larger than anything that follows
        // it.
        putBigEndian(code, 0x7FFFFFF0, 4);
        putSection(injected, kWX2BlockIndex, u32Body(0));
        putSection(injected, kWX2CodeBlock, code);
        break;
    }
    case WX2Fault::HugePairRange: {
        const Bytes range{3, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        putSection(injected, kWX2BlocksNeeded, range);
        break;
    }
    case WX2Fault::IndexOutsideSchema: {
        body.resize(kHeaderBytes);
        // Replaces the whole package after the header, so none of the reply's real sections
        // remain.
        putSection(body, kWX2SubbandIndex, u32Body(200));
        putSection(body, kWX2BlockHeader, {0, 0, 0, 0, kEmpty});
        putSection(body, kWX2SubbandIndex, u32Body(0));
        putSection(body, kWX2BlockHeader, {0, 1, 0x11, 0x70, kEmpty});
        Bytes code = u32Body(0x7FFFFFFF);
        // One zero byte count per band, matching the layout codeBlockBody writes.
        for (std::uint32_t b = 0; b < bands; ++b)
            putBigEndian(code, 0, 4);
        putSection(body, kWX2BlockIndex, u32Body(0));
        putSection(body, kWX2CodeBlock, code);
        putPackageTrailer(body);
        return body;
    }
    default:
        return body;
    }
    body.insert(body.begin() + kHeaderBytes, injected.begin(), injected.end());
    return body;
}

namespace {

// `body` with `fault` in it; the log notes the size before the fault and the fault.
Bytes withFault(WX2Fault fault, Bytes body, std::uint32_t bands, WX2Exchange& log) {
    // Records the size before any fault. For NotFound and Truncated the package comes back
    // unchanged, but log.fault is still set, and answer reads it to make the HTTP fault.
    log.replyBytes = body.size();
    if (fault == WX2Fault::None)
        return body;
    log.fault = fault;
    return faultyWX2Package(fault, std::move(body), bands);
}

} // namespace

// The encoder fills image.layout through the pointer. The server then reads every offset it slices
// from that layout.
WX2ServedImage wx2ServedImage(std::string name, const testenc::WX2Picture& picture,
                              const testenc::WX2EncodeOptions& options,
                              std::vector<WX2MetadataItem> metadata) {
    if (options.irregularBlocks)
        throw std::invalid_argument("the server streams regular block grids only");
    WX2ServedImage image;
    image.name = std::move(name);
    image.width = std::uint32_t(picture.width);
    image.height = std::uint32_t(picture.height);
    image.bands = std::uint32_t(picture.bands);
    image.levels = std::uint32_t(options.levels);
    image.codeBlockWidth = std::uint32_t(options.codeBlockWidth);
    image.codeBlockHeight = std::uint32_t(options.codeBlockHeight);
    image.file = testenc::wx2EncodeFile(picture, options, &image.layout);
    image.metadata = std::move(metadata);
    // An empty tableKey leaves the image open, so codeBlockBody enciphers nothing.
    image.imageKey = options.tableKey;
    return image;
}

WX2TestServer::WX2TestServer(std::vector<WX2ServedImage> images) : m_images(std::move(images)) {}

void WX2TestServer::attach(fixtures::LoopbackHttpServer& http, const std::string& path) {
    // The handler holds a raw this, hence the lifetime rule in the header.
    http.setHandler(path, [this](const fixtures::LoopbackHttpServer::Request& request) {
        return answer(request.target);
    });
}

void WX2TestServer::setFault(WX2Fault fault, bool schemaToo) {
    const std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultSchema = schemaToo;
}

std::vector<WX2Exchange> WX2TestServer::exchanges() const {
    const std::lock_guard lock(m_mutex);
    return m_exchanges;
}

// With no "img" query the first image is served; otherwise it is the first with that name. With no
// images, or no match, it returns null.
const WX2ServedImage* WX2TestServer::image(const std::string& target) const {
    const std::optional<std::string> name = queryValue(target, "img");
    for (const WX2ServedImage& image : m_images) {
        if (!name || *name == image.name)
            return &image;
    }
    return nullptr;
}

// The per-level code block size is written levels + 1 times, all the same: levels 2 writes three
// width and height pairs. Grids go out only for present subbands, each carrying its own index, so
// the indices can skip.
Bytes WX2TestServer::schemaPackage(const WX2ServedImage& image) {
    Bytes out;
    putPackageHeader(out);
    Bytes props;
    for (const std::uint32_t v : {image.width, image.height, image.bands, image.levels, 3u})
        putBigEndian(props, v, 4);
    props.insert(props.end(), {1, 1, 0});
    putBigEndian(props, image.levels + 1, 4);
    for (std::uint32_t i = 0; i <= image.levels; ++i) {
        putBigEndian(props, image.codeBlockWidth, 4);
        putBigEndian(props, image.codeBlockHeight, 4);
    }
    putSection(out, kWX2ImageProps, props);
    putSection(out, kWX2Metadata, metadataBody(image.metadata));
    for (std::size_t i = 0; i < image.layout.subbands.size(); ++i) {
        const testenc::WX2SubbandLayout& subband = image.layout.subbands[i];
        if (!subband.present)
            continue;
        Bytes grid = u32Body(std::uint32_t(i));
        putBigEndian(grid, subband.ditherX, 4);
        putBigEndian(grid, subband.ditherY, 4);
        for (const auto* sizes : {&subband.columnWidths, &subband.rowHeights}) {
            putBigEndian(grid, sizes->size(), 4);
            for (const std::uint32_t size : *sizes)
                putBigEndian(grid, size, 4);
        }
        putSection(out, kWX2SubbandGrid, grid);
    }
    putPackageTrailer(out);
    return out;
}

// Needs are read in order. A blocks-needed need selects the subband that later code-blocks-needed
// needs refer to. Any index outside the image discards the whole package.
std::optional<Bytes> WX2TestServer::replyPackage(const WX2ServedImage& image,
                                                 const std::vector<WX2Need>& needs, WX2Fault fault,
                                                 WX2Exchange& log) {
    Bytes out;
    putPackageHeader(out);
    const testenc::WX2SubbandLayout* subband = nullptr;
    std::size_t subbandIndex = 0;
    for (const WX2Need& need : needs) {
        if (need.type == kWX2BlocksNeeded) {
            if (need.index >= image.layout.subbands.size() ||
                !image.layout.subbands[need.index].present)
                return std::nullopt;
            subband = &image.layout.subbands[need.index];
            subbandIndex = need.index;
            putSection(out, kWX2SubbandIndex, u32Body(need.index));
            for (const std::uint32_t block : need.list) {
                if (block >= subband->blocks.size())
                    return std::nullopt;
                putSection(out, kWX2BlockHeader,
                           blockHeaderBody(image, subband->blocks[block], block));
                ++log.headersSent;
            }
            continue;
        }
        // Only the two request types parseWX2Request admits get here, so this is a
        // code-blocks-needed need. It is refused when it comes before any subband was chosen.
        if (!subband || need.index >= subband->blocks.size())
            return std::nullopt;
        const testenc::WX2BlockLayout& block = subband->blocks[need.index];
        putSection(out, kWX2BlockIndex, u32Body(need.index));
        for (const std::uint32_t k : need.list) {
            // A block without data accepts any code block index, and codeBlockBody answers it with
            // zero byte counts.
            if (k >= codeBlockCount(block) && block.hasData)
                return std::nullopt;
            putSection(out, kWX2CodeBlock,
                       codeBlockBody(image, subbandIndex, need.index, k, fault));
            ++log.codeBlocksSent;
        }
    }
    putPackageTrailer(out);
    return out;
}

std::optional<Bytes> WX2TestServer::transactionPackage(const WX2ServedImage& image,
                                                       const Bytes& request, WX2Fault fault,
                                                       WX2Exchange& log, std::string& refusal) {
    // Logged first, so a refused request still records its size.
    log.requestBytes = request.size();
    const auto needs = parseWX2Request(request, kMaxRequestIndices, refusal);
    if (!needs)
        return std::nullopt;
    std::optional<Bytes> body = replyPackage(image, *needs, fault, log);
    if (!body) {
        refusal = "the request names what the image does not have";
        return std::nullopt;
    }
    return withFault(fault, std::move(*body), image.bands, log);
}

// The fault settings are copied under the lock, and the package is built without holding it. The
// exchange is appended only at the end, whatever the outcome.
Reply WX2TestServer::answer(const std::string& target) {
    WX2Fault fault = WX2Fault::None;
    bool faultSchema = false;
    {
        const std::lock_guard lock(m_mutex);
        fault = m_fault;
        faultSchema = m_faultSchema;
    }
    WX2Exchange log;
    log.target = target;
    Reply reply;
    std::string refusal;
    const WX2ServedImage* served = image(target);
    const std::optional<std::string> txn = queryValue(target, "txn");
    std::optional<Bytes> body;
    if (!served) {
        refusal = "no such image";
    } else if (txn && *txn == "schema") {
        log.kind = "schema";
        body = withFault(faultSchema ? fault : WX2Fault::None, schemaPackage(*served),
                         served->bands, log);
    } else if (const std::optional<Bytes> request = txn ? fromHex(*txn) : std::nullopt) {
        log.kind = "transaction";
        body = transactionPackage(*served, *request, fault, log, refusal);
    } else {
        refusal = "no transaction";
    }
    if (body) {
        reply.body.assign(body->begin(), body->end());
        if (log.fault == WX2Fault::NotFound) {
            reply.status = 404;
            reply.body = "not found";
        } else if (log.fault == WX2Fault::Truncated) {
            // The connection closes after half the body: a 100-byte package delivers 50.
            reply.truncateAfter = reply.body.size() / 2;
        }
    } else {
        // Every path without a body ends here, and the kind is overwritten to "refused" even when
        // it was set above.
        log.kind = "refused";
        reply.status = 400;
        reply.body = refusal;
        reply.contentType = "text/plain";
    }
    const std::lock_guard lock(m_mutex);
    m_exchanges.push_back(std::move(log));
    return reply;
}

} // namespace Parvix::testserver
