// The scripted JPIP responder, checked against its own files read another way: the bins it
// sends rebuild the packets opj_compress wrote, and a decode of only the precincts a window
// draws equals a full decode inside that window.
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace Parvix {
namespace {

using fixtures::JpipResponder;

// ---- The wire, read back without the responder's code ----

struct Message {
    // The bin class as read, extended or not; Cache folds the extended classes in.
    int binClass = 0;
    // The codestream the message belongs to; when the header does not name it, the one before
    // carries over.
    std::uint64_t stream = 0;
    std::uint64_t id = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // as declared
    std::string data;
    // Set when the header's completeness bit (0x10) is on.
    bool complete = false;
    // Read only for odd classes; it stays 0 otherwise.
    std::uint64_t aux = 0;
    std::size_t idBytes = 0; // the Bin-ID number's size on the wire
};

struct Reply {
    // Stays 0 when the request got no HTTP response, for example a connection cut short.
    int status = 0;
    // Whether the reply carried a JPIP-cnew header at all, apart from whether a cid could be read
    // from it.
    bool hasChannel = false;
    std::string cid;
    std::string body;
    std::vector<Message> messages;
    int endReason = -1; // none: the body ended without one
};

// Reads one variable-length number: each byte adds its low 7 bits, and a byte with the high bit
// clear ends the number. For 0x81 0x05 the value is (1 << 7) | 5 = 133 and the count is 2. Returns
// false when the bytes run out before the number ends. `at` moves past what was read.
bool readNumber(const std::string& bytes, std::size_t& at, std::uint64_t& value,
                std::size_t* count = nullptr) {
    value = 0;
    for (std::size_t n = 1;; ++n) {
        if (at >= bytes.size())
            return false;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            if (count)
                *count = n;
            return true;
        }
    }
}

// Reads messages up to the end-of-response one; a message running past the body stays with
// what it has and ends the reading.
void parse(Reply& reply) {
    // Parses the body into messages, following the order in which fields appear in each message
    // header.
    const std::string& b = reply.body;
    std::size_t at = 0;
    // Class and stream carry over from one message to the next when a header leaves them out.
    int lastClass = 0;
    std::uint64_t lastStream = 0;
    while (at < b.size()) {
        const auto first = static_cast<unsigned char>(b[at]);
        // A zero byte starts the end-of-response message: a reason byte, then a zero byte, and
        // nothing may follow it.
        if (first == 0) {
            ASSERT_LE(at + 3, b.size());
            reply.endReason = static_cast<unsigned char>(b[at + 1]);
            ASSERT_EQ(b[at + 2], '\0');
            ASSERT_EQ(at + 3, b.size()) << "bytes after the end of the response";
            return;
        }
        Message m;
        // Bits 5–6 say which of class and stream follow. For a first byte of 0x5A the indicator is
        // 2 (class follows), the complete bit is set and the id starts as 10.
        const unsigned indicator = (first >> 5) & 3;
        m.complete = (first & 0x10) != 0;
        m.id = first & 0x0F;
        m.idBytes = 1;
        ++at;
        // With bit 7 set, more id bytes follow as a variable-length number, and the 4 header bits
        // become the top of the id.
        if ((first & 0x80) != 0) {
            std::uint64_t rest = 0;
            std::size_t count = 0;
            ASSERT_TRUE(readNumber(b, at, rest, &count));
            m.idBytes += count;
            m.id = (m.id << (7 * count)) | rest;
        }
        std::uint64_t value = 0;
        m.binClass = lastClass;
        m.stream = lastStream;
        // Indicator 2 or 3 reads a class, and only 3 also reads a stream; 0 and 1 keep both from
        // the message before.
        if (indicator >= 2) {
            ASSERT_TRUE(readNumber(b, at, value));
            m.binClass = int(value);
        }
        if (indicator == 3) {
            ASSERT_TRUE(readNumber(b, at, value));
            m.stream = value;
        }
        ASSERT_TRUE(readNumber(b, at, m.offset));
        ASSERT_TRUE(readNumber(b, at, m.length));
        // Odd classes carry one more number, the aux field.
        if ((m.binClass & 1) != 0) {
            ASSERT_TRUE(readNumber(b, at, m.aux));
        }
        // Takes at most what the body still holds, so a message whose declared length runs past
        // the body keeps its partial data and ends the loop.
        m.data = b.substr(at, std::min<std::uint64_t>(m.length, b.size() - at));
        at += m.data.size();
        lastClass = m.binClass;
        lastStream = m.stream;
        reply.messages.push_back(std::move(m));
    }
}

Reply fetch(const fixtures::LoopbackHttpServer& server, const std::string& target) {
    // Each call opens its own client, and the 5-second read timeout keeps a stalled server from
    // hanging the test.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(5));
    Reply reply;
    const auto result = client.Get(target);
    // With no response, status stays 0 and there is nothing to parse.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.hasChannel = result->has_header("JPIP-cnew");
    const std::string cnew = result->get_header_value("JPIP-cnew");
    // Takes the cid value up to the next comma. When no comma follows, the npos-based length
    // reaches past the end, so substr takes the rest of the header.
    if (const auto cid = cnew.find("cid="); cid != std::string::npos)
        reply.cid = cnew.substr(cid + 4, cnew.find(',', cid) - cid - 4);
    // Only a 200 body is parsed as JPIP messages; error bodies stay raw in `body`.
    if (reply.status == 200)
        parse(reply);
    return reply;
}

// Bins put together from messages, by class (extended classes folded in) and id.
struct Cache {
    // Bin bytes keyed by (class with its low bit cleared, id), so class 1 folds into 0, 3 into 2
    // and 5 into 4.
    std::map<std::pair<int, std::uint64_t>, std::string> bins;
    // Keys of the bins for which a message marked complete has arrived.
    std::set<std::pair<int, std::uint64_t>> complete;

    void add(const std::vector<Message>& messages) {
        for (const Message& m : messages) {
            const std::pair key{m.binClass & ~1, m.id};
            std::string& bin = bins[key];
            // Each message must start at or before the end of what the bin holds, so bytes arrive
            // without gaps.
            EXPECT_LE(m.offset, bin.size()) << "a gap in bin " << m.binClass << '/' << m.id;
            // Grows the bin only as far as needed; a message that overlaps bytes already held
            // writes over them.
            bin.resize(std::max<std::size_t>(bin.size(), m.offset + m.data.size()));
            bin.replace(m.offset, m.data.size(), m.data);
            if (m.complete)
                complete.insert(key);
        }
    }
    // Copies out one class's bins, keyed by id alone; pass the folded (even) class.
    std::map<std::uint64_t, std::string> ofClass(int binClass) const {
        std::map<std::uint64_t, std::string> out;
        for (const auto& [key, bytes] : bins)
            if (key.first == binClass)
                out[key.second] = bytes;
        return out;
    }
};

// ---- The file, read another way ----

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable path yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Big-endian 16-bit read; the caller keeps `at + 1` inside the string.
unsigned be16(const std::string& s, std::size_t at) {
    return (unsigned(static_cast<unsigned char>(s[at])) << 8) |
           static_cast<unsigned char>(s[at + 1]);
}

// Big-endian 32-bit read made from two 16-bit halves.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(be16(s, at)) << 16) | be16(s, at + 2);
}

struct Walked {
    // Every byte from SOC up to the first SOT.
    std::string mainHeader;
    std::map<unsigned, std::string> tileData;  // the packets of each tile, in file order
    std::map<unsigned, std::string> tileParts; // the tile-parts of each tile, whole
    // How many tile-parts each tile has, which the extended tile-bin aux is checked against.
    std::map<unsigned, std::uint64_t> tilePartCount;
};

// The codestream of a .j2k file, or of a .jp2 file's codestream box.
std::string codestreamOf(const std::string& file) {
    // Bytes 4–7 hold "jP  " only in a JP2 file's signature box; anything else is taken as a bare
    // codestream.
    if (file.compare(4, 4, "jP  ") != 0)
        return file;
    // Steps box by box using each 32-bit length; a jp2c box of length 0 runs to the end of the
    // file.
    for (std::size_t at = 0; at + 8 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        if (file.compare(at + 4, 4, "jp2c") == 0)
            return file.substr(at + 8, length == 0 ? std::string::npos : length - 8);
        at += length;
    }
    // A JP2 file without a jp2c box gives an empty codestream.
    return {};
}

Walked walk(const std::string& codestream) {
    Walked out;
    // Starts after the 2-byte SOC and skips marker segments by their length fields until SOT
    // (0xFF90).
    std::size_t at = 2;
    while (be16(codestream, at) != 0xFF90)
        at += 2 + be16(codestream, at + 2);
    out.mainHeader = codestream.substr(0, at);
    // One pass per tile-part, while an SOT marker starts the next one.
    while (at + 2 <= codestream.size() && be16(codestream, at) == 0xFF90) {
        // The tile index sits 4 bytes in (after the marker and length) and the tile-part length 6
        // bytes in; that length counts from the SOT marker itself.
        const unsigned tile = be16(codestream, at + 4);
        const std::uint32_t length = be32(codestream, at + 6);
        // Tile-part header markers start after the 12-byte SOT segment and run up to SOD (0xFF93);
        // packet data starts just past SOD.
        std::size_t data = at + 12;
        while (be16(codestream, data) != 0xFF93)
            data += 2 + be16(codestream, data + 2);
        data += 2;
        // Several tile-parts of one tile are appended in file order, so tileData holds the tile's
        // packets in sequence.
        out.tileData[tile] += codestream.substr(data, at + length - data);
        out.tileParts[tile] += codestream.substr(at, length);
        ++out.tilePartCount[tile];
        at += length;
    }
    return out;
}

// A precinct bin cut at its SOP markers: packet sequence number and packet.
std::vector<std::pair<unsigned, std::string>> packetsBySop(const std::string& bin) {
    std::vector<std::pair<unsigned, std::string>> packets;
    std::size_t start = 0;
    // Cuts at each SOP marker (0xFF91) after the first byte, and at the end. Each piece must
    // itself start with SOP, whose sequence number sits 4 bytes in: "FF91 0004 0000 …FF91 0004
    // 0001 …" gives packets 0 and 1.
    for (std::size_t at = 1; at <= bin.size(); ++at)
        if (at == bin.size() || (at + 1 < bin.size() && be16(bin, at) == 0xFF91)) {
            EXPECT_EQ(be16(bin, start), 0xFF91u);
            packets.push_back({be16(bin, start + 4), bin.substr(start, at - start)});
            start = at;
        }
    return packets;
}

// Members are destroyed in reverse order, so the responder goes before the server it was built on,
// and the temporary directory goes last.
struct Served {
    fixtures::TempDir dir;
    fixtures::LoopbackHttpServer server;
    std::unique_ptr<JpipResponder> responder;
    std::string file;
};

// Compresses a pattern image with opj_compress into the temporary directory and serves that file
// at /jpip. Returns null if compression fails, which each caller asserts against.
std::unique_ptr<Served> serve(int width, int height, int components, const std::string& options,
                              const std::string& name = "image.j2k") {
    auto served = std::make_unique<Served>();
    const std::string path = served->dir.file(name);
    if (!fixtures::opjCompress(fixtures::patternImage(width, height, components, 8, false), path,
                               options))
        return nullptr;
    served->file = readFile(path);
    served->responder = std::make_unique<JpipResponder>(served->server, "/jpip", served->file);
    return served;
}

// A full-resolution whole-image window: fsiz set to the image area's width and height.
std::string wholeWindow(const Served& served) {
    const auto image = served.responder->index().image;
    return "fsiz=" + std::to_string(image.x1 - image.x0) + ',' +
           std::to_string(image.y1 - image.y0);
}

// ---- Packets ----

// How the packets of a case's file are found.
enum class Located {
    bySop,      // -SOP -EPH
    byPlt,      // -SOP -EPH -PLT: lengths first, the markers check them
    byPltAlone, // -PLT, checked against a -SOP -EPH twin (one layer: no rate allocation that
                // the markers' bytes could shift)
};

// One file layout, with how its packets can be found and the file name whose extension picks J2K
// or JP2.
struct RebuildCase {
    const char* name;
    int width, height, components;
    const char* options;
    Located located;
    const char* file;
};

// Together the cases cover several progression orders, tiles, precinct sizes, several layers,
// tile-parts split by resolution, odd image and tile origins, JP2 wrapping, and each way of
// locating packets.
const RebuildCase rebuildCases[] = {
    {"one tile, one layer, LRCP", 40, 30, 1, "-n 3", Located::bySop, "a.j2k"},
    {"tiles, precincts, four layers, LRCP", 70, 50, 3,
     "-n 3 -t 32,32 -c [16,16],[16,16],[16,16] -r 16,8,4,1", Located::bySop, "a.j2k"},
    {"tiles, precincts, four layers, RPCL at odd origins", 70, 50, 3,
     "-n 3 -p RPCL -d 3,5 -T 1,2 -t 40,32 -c [16,16],[8,8] -r 16,8,4,1", Located::bySop, "a.j2k"},
    {"tile-parts by resolution, PCRL, in a JP2 file", 50, 40, 3,
     "-n 3 -p PCRL -t 32,32 -c [16,16],[8,8] -r 4,1 -TP R", Located::bySop, "a.jp2"},
    {"CPRL with precincts", 45, 33, 3, "-n 2 -p CPRL -c [16,16],[8,8]", Located::bySop, "a.j2k"},
    {"PLT, LRCP, four layers", 70, 50, 1, "-n 3 -t 32,32 -c [16,16] -r 16,8,4,1", Located::byPlt,
     "a.j2k"},
    {"PLT, RPCL at odd origins, four layers", 70, 50, 3,
     "-n 3 -p RPCL -d 3,5 -T 1,2 -t 40,32 -c [16,16] -r 16,8,4,1", Located::byPlt, "a.jp2"},
    {"PLT alone, RPCL at odd origins, one layer", 70, 50, 3,
     "-n 3 -p RPCL -d 3,5 -T 1,2 -t 40,32 -c [16,16],[8,8]", Located::byPltAlone, "a.j2k"},
};

TEST(JpipResponder, PrecinctBinsOfTheWholeImageRebuildEveryTilesPackets) {
    for (const RebuildCase& c : rebuildCases) {
        SCOPED_TRACE(c.name);
        // The SOP file is the reference: its packets carry their sequence numbers.
        const std::string markers = c.located == Located::byPlt ? " -SOP -EPH -PLT" : " -SOP -EPH";
        const auto sop = serve(c.width, c.height, c.components, c.options + markers, c.file);
        ASSERT_TRUE(sop);
        // No channel is opened: one request for the whole image should carry every bin.
        const Reply reply = fetch(sop->server, "/jpip?type=jpp-stream&" + wholeWindow(*sop));
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.endReason, 1); // image done
        Cache cache;
        cache.add(reply.messages);
        EXPECT_EQ(cache.complete.size(), cache.bins.size()) << "every bin complete";

        const std::string codestream = codestreamOf(sop->file);
        const Walked walked = walk(codestream);
        // Bin (6, 0) is the main header and must match the file's bytes exactly.
        EXPECT_EQ(cache.bins[std::pair(6, std::uint64_t(0))], walked.mainHeader);
        const std::string metadata = cache.bins[std::pair(8, std::uint64_t(0))];
        // A bare codestream sends an empty metadata bin. A JP2 file's metadata starts with its
        // signature box and stands a placeholder box in for the codestream box, naming jp2c 20
        // bytes after its own type.
        if (codestream.size() == sop->file.size()) {
            EXPECT_TRUE(metadata.empty());
        } else {
            EXPECT_EQ(metadata.compare(4, 4, "jP  "), 0);
            EXPECT_NE(metadata.find("phld"), std::string::npos);
            EXPECT_EQ(metadata.find("jp2c"), metadata.find("phld") + 20);
        }
        const std::size_t tiles = walked.tileData.size();
        // One tile-header bin (class 2) for each tile.
        EXPECT_EQ(cache.ofClass(2).size(), tiles);
        std::map<std::uint64_t, std::map<unsigned, std::string>> packets; // per tile, by number
        // Precinct ids interleave the tiles, so id % tiles is the tile: with 4 tiles, precinct 9
        // belongs to tile 1. The emplace check makes sure no packet number turns up twice within a
        // tile.
        for (const auto& [id, bin] : cache.ofClass(0))
            for (auto& [number, packet] : packetsBySop(bin))
                EXPECT_TRUE(packets[id % tiles].emplace(number, packet).second);
        for (const auto& [tile, data] : walked.tileData) {
            std::string rebuilt;
            // std::map keeps packet numbers in order, so the concatenation follows sequence order
            // and must equal the tile's data in file order.
            for (const auto& [number, packet] : packets[tile])
                rebuilt += packet;
            EXPECT_EQ(rebuilt, data) << "tile " << tile;
        }
        if (c.located != Located::byPltAlone)
            continue;
        // The PLT file's bins are the SOP file's packets without their markers.
        const auto plt =
            serve(c.width, c.height, c.components, std::string(c.options) + " -PLT", c.file);
        ASSERT_TRUE(plt);
        Cache pltCache;
        pltCache.add(fetch(plt->server, "/jpip?type=jpp-stream&" + wholeWindow(*plt)).messages);
        const auto pltBins = pltCache.ofClass(0);
        ASSERT_EQ(pltBins.size(), cache.ofClass(0).size());
        for (const auto& [id, bin] : cache.ofClass(0)) {
            std::string bare;
            for (auto& [number, packet] : packetsBySop(bin)) {
                // Drops the 6-byte SOP segment and the 2-byte EPH marker from each reference
                // packet; what is left must equal the PLT file's precinct bin byte for byte.
                std::string body = packet.substr(6);
                body.erase(body.find("\xFF\x92"), 2);
                bare += body;
            }
            EXPECT_EQ(pltBins.at(id), bare) << "precinct " << id;
        }
    }
}

// ---- Channels, windows and byte limits ----

TEST(JpipResponder, LenBoundsEachReplyAndTheChannelResumesWhereItStopped) {
    // The reference for this test is one whole-image reply, with no byte limit and no channel.
    const auto served = serve(70, 50, 3, "-n 3 -t 32,32 -c [16,16] -r 16,8,4,1 -SOP -EPH");
    ASSERT_TRUE(served);
    const Reply whole = fetch(served->server, "/jpip?type=jpp-stream&" + wholeWindow(*served));
    Cache reference;
    reference.add(whole.messages);
    // Runs once with plain and once with extended bin classes; an extended class adds the aux
    // count to each precinct message.
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended classes" : "plain classes");
        served->responder->setExtendedClasses(extended);
        constexpr std::size_t limit = 300;
        const std::string window = "&len=" + std::to_string(limit) + '&' + wholeWindow(*served);
        // Opens a channel; later requests name its cid so the responder carries on from what it
        // has already sent.
        Reply reply = fetch(served->server, "/jpip?type=jpp-stream&cnew=http" + window);
        const std::string cid = reply.cid;
        ASSERT_FALSE(cid.empty());
        Cache cache;
        std::vector<int> reasons;
        // The 1000-round cap only bounds the loop; it leaves once a reply ends for a reason other
        // than 4.
        for (int round = 0; round < 1000; ++round) {
            ASSERT_EQ(reply.status, 200) << reply.body;
            // A body may exceed len only by the 3-byte end-of-response message.
            EXPECT_LE(reply.body.size(), limit + 3);
            cache.add(reply.messages);
            for (const Message& m : reply.messages)
                if ((m.binClass & 1) != 0) {
                    // Aux counts the packets complete up to the message's end.
                    const std::string& bin = reference.bins.at({m.binClass & ~1, m.id});
                    // Adds up the reference packet sizes in order and counts those that end within
                    // the message's last byte. With packets of 40 and 30 bytes, a message ending
                    // at byte 50 has aux 1, and one ending at 75 has aux 2.
                    std::uint64_t whole = 0, end = 0;
                    for (const auto& [number, packet] : packetsBySop(bin))
                        if ((end += packet.size()) <= m.offset + m.data.size())
                            ++whole;
                    EXPECT_EQ(m.aux, whole);
                }
            reasons.push_back(reply.endReason);
            // End reason 4 means the byte limit cut the reply short, so another request on the
            // channel follows.
            if (reply.endReason != 4)
                break;
            reply = fetch(served->server, "/jpip?type=jpp-stream&cid=" + cid + window);
        }
        // At 300 bytes a reply, this image needs more than five replies.
        ASSERT_GT(reasons.size(), 5u);
        EXPECT_EQ(reasons.back(), 1); // image done, after byte limits
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), 4),
                  std::ptrdiff_t(reasons.size() - 1));
        // The pieces sent under the limit, put together, must equal the unlimited reply, including
        // which bins are marked complete.
        EXPECT_EQ(cache.bins, reference.bins);
        EXPECT_EQ(cache.complete, reference.complete);
    }
}

TEST(JpipResponder, ASmallerWindowSendsFewerPrecinctsAndTheRestFollowsOnTheChannel) {
    // With -n 4, fsiz=32,32 below asks for half of the 64×64 image's resolution.
    const auto served = serve(64, 64, 1, "-n 4 -c [16,16] -r 4,1 -SOP -EPH");
    ASSERT_TRUE(served);
    Cache full;
    full.add(fetch(served->server, "/jpip?type=jpp-stream&" + wholeWindow(*served)).messages);

    // A 4x4 corner of the half-resolution frame.
    const Reply corner =
        fetch(served->server, "/jpip?type=jpp-stream&cnew=http&fsiz=32,32&roff=0,0&rsiz=4,4");
    ASSERT_EQ(corner.status, 200);
    // End reason 2 means the requested window is done but the image is not.
    EXPECT_EQ(corner.endReason, 2); // window done
    Cache cache;
    cache.add(corner.messages);
    const auto sent = cache.ofClass(0);
    EXPECT_LT(sent.size(), full.ofClass(0).size());
    EXPECT_TRUE(sent.count(0)) << "the lowest resolution's precinct";
    for (const auto& [id, bin] : sent)
        EXPECT_EQ(bin, full.bins.at({0, id}));

    const Reply rest = fetch(served->server, "/jpip?type=jpp-stream&cid=" + corner.cid + '&' +
                                                 wholeWindow(*served));
    EXPECT_EQ(rest.endReason, 1);
    for (const Message& m : rest.messages)
        EXPECT_FALSE(m.binClass == 0 && sent.count(m.id)) << "precinct " << m.id << " again";
    cache.add(rest.messages);
    EXPECT_EQ(cache.bins, full.bins);
}

TEST(JpipResponder, CountsWindowsPerChannelAndRecordsRequests) {
    const auto served = serve(32, 32, 1, "-n 2 -SOP -EPH");
    ASSERT_TRUE(served);
    // len=0 opens a channel without sending any data, so the reply ends for the byte limit.
    const Reply first = fetch(served->server, "/jpip?type=jpp-stream&cnew=http&len=0");
    EXPECT_TRUE(first.hasChannel);
    EXPECT_EQ(first.endReason, 4);
    EXPECT_EQ(served->responder->windowCount(), 0u) << "no window in the first request";
    const std::string channel = "/jpip?type=jpp-stream&cid=" + first.cid;
    // Five requests on the channel, holding two distinct windows (one repeated at once and again
    // after the other) and one with none; the count below expects 3.
    for (const char* window :
         {"&fsiz=16,16", "&fsiz=16,16", "", "&fsiz=16,16&roff=2,2&rsiz=4,4", "&fsiz=16,16"})
        EXPECT_EQ(fetch(served->server, channel + window).status, 200) << window;
    EXPECT_EQ(served->responder->windowCount(), 3u);
    // An unknown channel id is refused with 400.
    EXPECT_EQ(fetch(served->server, "/jpip?type=jpp-stream&cid=nobody").status, 400);

    const auto requests = served->responder->requests();
    // Seven recorded requests: the first, the five on the channel and the refused one; the refused
    // one has no channel.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].fields.at("cnew"), "http");
    EXPECT_EQ(requests[1].channel, first.cid);
    EXPECT_EQ(requests[4].fields.at("rsiz"), "4,4");
    EXPECT_TRUE(requests[6].channel.empty());
}

TEST(JpipResponder, TileStreamSendsTheTilesTheWindowTouches) {
    // 64×48 in 32×16 tiles is 2 columns by 3 rows, 6 tiles, each split into tile-parts by
    // resolution.
    const auto served = serve(64, 48, 3, "-n 3 -t 32,16 -TP R -r 8,1 -PLT");
    ASSERT_TRUE(served);
    // Walks the file directly, because a .j2k file is a bare codestream.
    const Walked walked = walk(served->file);
    // Full resolution, the second row's right tile.
    const Reply one =
        fetch(served->server, "/jpip?type=jpt-stream&cnew=http&fsiz=64,48&roff=40,20&rsiz=8,8");
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.endReason, 2);
    Cache cache;
    cache.add(one.messages);
    // A region from 40,20 of size 8×8 falls in column 1 (x 32–63) and row 1 (y 16–31), so tile 1 *
    // 2 + 1 = 3 alone. Its bin holds all its tile-parts whole, SOT markers included.
    EXPECT_EQ(cache.ofClass(4),
              (std::map<std::uint64_t, std::string>{{3, walked.tileParts.at(3)}}));
    EXPECT_EQ(cache.bins.at({6, 0}), walked.mainHeader);

    served->responder->setExtendedClasses(true);
    const Reply rest =
        fetch(served->server, "/jpip?type=jpt-stream&cid=" + one.cid + "&fsiz=64,48");
    EXPECT_EQ(rest.endReason, 1);
    for (const Message& m : rest.messages) {
        if (m.binClass == 5) {
            // For extended tile bins (class 5), aux counts the tile's complete tile-parts.
            EXPECT_EQ(m.aux, walked.tilePartCount.at(unsigned(m.id))) << "complete tile-parts";
        }
    }
    cache.add(rest.messages);
    std::map<std::uint64_t, std::string> tiles;
    for (const auto& [tile, parts] : walked.tileParts)
        tiles[tile] = parts;
    EXPECT_EQ(cache.ofClass(4), tiles);
}

// ---- Windows, decoded ----

// A codestream of what a cache holds: every packet it lacks written empty (SOP, a zero header
// byte, EPH), one tile-part a tile.
std::string rebuiltCodestream(const Cache& cache, const Walked& walked) {
    // Packets come from the precinct bins as before; within a tile a later bin's packet with the
    // same number overwrites an earlier one.
    const std::size_t tiles = walked.tileData.size();
    std::map<std::uint64_t, std::map<unsigned, std::string>> packets;
    for (const auto& [id, bin] : cache.ofClass(0))
        for (auto& [number, packet] : packetsBySop(bin))
            packets[id % tiles][number] = packet;
    std::string out = cache.bins.at({6, 0});
    for (const auto& [tile, data] : walked.tileData) {
        // The count of packets a tile should have comes from the walked file, so the rebuilt tile
        // keeps every sequence number.
        const auto count = unsigned(packetsBySop(data).size());
        std::string body;
        for (unsigned n = 0; n < count; ++n) {
            const auto it = packets[tile].find(n);
            // A missing packet is written as SOP (Lsop 4, its 2-byte sequence number), a zero byte
            // for an empty packet header, then EPH, so the decoder sees it as empty.
            body += it != packets[tile].end() ? it->second
                                              : std::string("\xFF\x91\x00\x04", 4) + char(n >> 8) +
                                                    char(n & 0xFF) + std::string("\x00\xFF\x92", 3);
        }
        // A tile out of the window has no header bin: the main header's defaults stand for it.
        const auto held = cache.bins.find({2, tile});
        const std::string header = held == cache.bins.end() ? std::string() : held->second;
        // Tile-part length counts the 12-byte SOT segment, the header, the 2-byte SOD and the
        // packets.
        const std::uint64_t length = 12 + header.size() + 2 + body.size();
        // SOT with Lsop 10, the 2-byte tile index, the 4-byte length, tile-part index 0 and a
        // count of 1 tile-part.
        std::string sot("\xFF\x90\x00\x0A", 4);
        sot += char(tile >> 8);
        sot += char(tile & 0xFF);
        for (int shift = 24; shift >= 0; shift -= 8)
            sot += char((length >> shift) & 0xFF);
        sot += std::string("\x00\x01", 2);
        out += sot + header + "\xFF\x93" + body;
    }
    // Closes the codestream with EOC (0xFFD9).
    return out + "\xFF\xD9";
}

struct WindowCase {
    const char* name;
    int width, height, components;
    const char* options;
    int reduction;
    // Decoding is done with `-r reduction`, so the region is in the frame reduced by 2^reduction.
    int x, y, w, h; // the region in the reduced frame
};

const WindowCase windowCases[] = {
    {"5/3, one tile, a corner at half size", 64, 64, 1, "-n 4 -c [16,16] -r 4,1", 1, 0, 0, 4, 4},
    {"9/7, one tile, mid-image at full size", 64, 64, 1, "-n 4 -c [16,16],[8,8] -I", 0, 30, 20, 5,
     6},
    {"tiles and precincts at odd origins, a quarter size", 70, 50, 3,
     "-n 3 -p RPCL -d 3,5 -T 1,2 -t 40,32 -c [16,16],[8,8] -r 16,8,4,1", 2, 5, 3, 4, 4},
    {"a window across four tiles, 9/7", 96, 96, 1, "-n 3 -t 32,32 -c [8,8] -I", 0, 28, 60, 8, 8},
};

TEST(JpipResponder, TheWindowsPrecinctsDecodeTheWindowLikeTheWholeFile) {
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.name);
        // SOP and EPH are added to every case so packetsBySop can cut both the file and the bins.
        const auto served =
            serve(c.width, c.height, c.components, std::string(c.options) + " -SOP -EPH");
        ASSERT_TRUE(served);
        const auto image = served->responder->index().image;
        const std::int64_t f = std::int64_t(1) << c.reduction;
        // Each coordinate is divided by 2^reduction, rounding up. With reduction 1 a width of 64
        // gives (64 + 1) / 2 = 32, and with reduction 2 a coordinate of 73 gives (73 + 3) / 4 =
        // 19. The frame is the difference of the reduced end and start.
        const auto reduced = [f](std::int64_t v) { return (v + f - 1) / f; };
        const std::string frame = std::to_string(reduced(image.x1) - reduced(image.x0)) + ',' +
                                  std::to_string(reduced(image.y1) - reduced(image.y0));
        const Reply reply =
            fetch(served->server, "/jpip?type=jpp-stream&fsiz=" + frame +
                                      "&roff=" + std::to_string(c.x) + ',' + std::to_string(c.y) +
                                      "&rsiz=" + std::to_string(c.w) + ',' + std::to_string(c.h));
        // No channel and a partial window: the reply must end as window done.
        ASSERT_EQ(reply.endReason, 2);
        Cache cache;
        cache.add(reply.messages);
        const Walked walked = walk(served->file);
        std::size_t packetCount = 0;
        for (const auto& [tile, data] : walked.tileData)
            packetCount += packetsBySop(data).size();
        std::size_t sentCount = 0;
        for (const auto& [id, bin] : cache.ofClass(0))
            sentCount += packetsBySop(bin).size();
        // Proves the window chose precincts rather than sending the whole image.
        EXPECT_LT(sentCount, packetCount) << "the window needs only some packets";

        const std::string rebuilt = served->dir.file("rebuilt.j2k");
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // opj_decompress reads the file.
        std::ofstream(rebuilt, std::ios::binary) << rebuiltCodestream(cache, walked);
        const std::string options = "-r " + std::to_string(c.reduction);
        const auto part = fixtures::opjDecompress(rebuilt, options);
        // The served file is the one serve wrote as image.j2k, decoded at the same reduction.
        const auto whole = fixtures::opjDecompress(served->dir.file("image.j2k"), options);
        ASSERT_TRUE(part && whole);
        ASSERT_EQ(part->components.size(), whole->components.size());
        for (std::size_t k = 0; k < whole->components.size(); ++k) {
            const auto& a = part->components[k];
            const auto& b = whole->components[k];
            ASSERT_EQ(a.width, b.width);
            // Only samples inside the window are compared; outside it the rebuilt file lacks
            // packets and may decode differently.
            for (int y = c.y; y < c.y + c.h; ++y)
                for (int x = c.x; x < c.x + c.w; ++x) {
                    const std::size_t at = std::size_t(y) * std::size_t(b.width) + std::size_t(x);
                    ASSERT_EQ(a.samples.at(at), b.samples.at(at))
                        << "component " << k << " at " << x << ',' << y;
                }
        }
    }
}

// ---- Refusals ----

TEST(JpipResponder, RefusesDamagedFilesAndBadRequests) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(16, 16, 1, 8, false),
                                      dir.file("a.j2k"), "-n 2 -SOP -EPH"));
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(16, 16, 1, 8, false),
                                      dir.file("bare.j2k"), "-n 2"));
    // The reference file carries SOP and EPH; bare.j2k has neither and no PLT.
    const std::string good = readFile(dir.file("a.j2k"));
    const std::size_t sot = good.find("\xFF\x90");
    // Overwrites bytes of the good file in place, keeping its length.
    const auto patched = [&good](std::size_t at, std::string bytes) {
        std::string out = good;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    const struct {
        const char* name;
        std::string file;
    } damaged[] = {
        {"empty", ""},
        {"only SOC", good.substr(0, 2)},
        {"a SIZ length of zero", patched(4, std::string(2, '\0'))},
        {"a tile-part cut short", good.substr(0, good.size() / 2)},
        {"a tile-part length inside its header", patched(sot + 6, std::string("\0\0\0\x05", 4))},
        {"a JP2 file without codestream box", std::string("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14"
                                                          "ftypjp2 \0\0\0\0jp2 ",
                                                          32)},
        {"packets neither SOP nor PLT locates", readFile(dir.file("bare.j2k"))},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        fixtures::LoopbackHttpServer server;
        // Every damaged file must fail when the responder is built, not at request time.
        EXPECT_THROW(JpipResponder(server, "/jpip", c.file), std::runtime_error);
    }

    fixtures::LoopbackHttpServer server;
    JpipResponder responder(server, "/jpip", good);
    // Each query has a malformed or out-of-range field or an unsupported type, and each must get
    // 400.
    for (const char* query : {"type=jpp-stream&fsiz=16", "type=jpp-stream&fsiz=16,x",
                              "type=jpp-stream&fsiz=99999999999,16", "type=jpp-stream&roff=-1,0",
                              "type=jpp-stream&len=ten", "type=image/jpeg"})
        EXPECT_EQ(fetch(server, std::string("/jpip?") + query).status, 400) << query;
    // Coordinates at the limit are scaled without overflow: the frame's last column, which in
    // this one-precinct image needs everything.
    const Reply huge = fetch(server, "/jpip?type=jpp-stream&fsiz=4294967296,4294967296&roff="
                                     "4294967295,0&rsiz=4294967296,4294967296");
    EXPECT_EQ(huge.status, 200);
    EXPECT_EQ(huge.endReason, 1);
}

// ---- Faults ----

TEST(JpipResponder, FaultsReachTheWire) {
    const auto served = serve(32, 32, 1, "-n 2 -SOP -EPH");
    ASSERT_TRUE(served);
    const std::string request = "/jpip?type=jpp-stream&cnew=http&fsiz=32,32";
    const Reply clean = fetch(served->server, request);
    using Check = std::function<void(const Reply&)>;
    // Gives a default Message when a reply has none, so the checks below can read fields without
    // indexing an empty vector.
    const auto first = [](const Reply& reply) -> const Message& {
        static const Message none;
        return reply.messages.empty() ? none : reply.messages.front();
    };
    const struct {
        JpipResponder::Fault fault;
        Check check;
    } cases[] = {
        {JpipResponder::Fault::notFound, [](const Reply& r) { EXPECT_EQ(r.status, 404); }},
        {JpipResponder::Fault::serverError, [](const Reply& r) { EXPECT_EQ(r.status, 500); }},
        {JpipResponder::Fault::noChannelHeader,
         [&](const Reply& r) {
             EXPECT_FALSE(r.hasChannel);
             EXPECT_EQ(r.body, clean.body);
         }},
        {JpipResponder::Fault::truncatedReply, [](const Reply& r) { EXPECT_EQ(r.status, 0); }},
        {JpipResponder::Fault::trickle, [&](const Reply& r) { EXPECT_EQ(r.body, clean.body); }},
        {JpipResponder::Fault::longNumber,
         [&](const Reply& r) { EXPECT_EQ(first(r).idBytes, 10u); }},
        {JpipResponder::Fault::hugeOffset,
         [&](const Reply& r) {
             // Offset plus declared length must pass 2^63.
             EXPECT_GT(first(r).offset + first(r).length, std::uint64_t(1) << 63);
         }},
        {JpipResponder::Fault::reservedClass,
         [&](const Reply& r) { EXPECT_EQ(first(r).binClass, 7); }},
        {JpipResponder::Fault::otherStream,
         [&](const Reply& r) {
             // Only the first message names stream 1; the second must be back on stream 0.
             EXPECT_EQ(first(r).stream, 1u);
             EXPECT_EQ(r.messages.at(1).stream, 0u);
         }},
        {JpipResponder::Fault::idBeyondImage,
         [&](const Reply& r) {
             Cache valid;
             valid.add(clean.messages);
             EXPECT_FALSE(valid.bins.count({0, first(r).id}));
             EXPECT_EQ(r.messages.at(1).binClass, 2);
             EXPECT_EQ(r.messages.at(1).id, 1u) << "one tile";
             EXPECT_EQ(r.endReason, 1);
         }},
        {JpipResponder::Fault::mainHeaderOnly,
         [&](const Reply& r) {
             ASSERT_EQ(r.messages.size(), 1u);
             EXPECT_EQ(first(r).binClass, 6);
             EXPECT_TRUE(first(r).complete);
             EXPECT_EQ(r.endReason, 2);
         }},
        {JpipResponder::Fault::messagePastBody,
         [](const Reply& r) {
             // The body ended without an end-of-response message, and the last message declares
             // more bytes than the body has.
             EXPECT_EQ(r.endReason, -1);
             EXPECT_GT(r.messages.back().length, r.messages.back().data.size());
         }},
    };
    // Trickle sends the reply in 64-byte pieces with 1 ms between them; it only matters for the
    // trickle fault, whose body must match the clean one.
    served->responder->setTrickle(64, std::chrono::milliseconds(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        served->responder->setFault(c.fault);
        c.check(fetch(served->server, request));
    }
    // From a given request on only.
    const std::size_t next = served->responder->requests().size();
    served->responder->setFault(JpipResponder::Fault::serverError, next + 1);
    EXPECT_EQ(fetch(served->server, request).status, 200);
    EXPECT_EQ(fetch(served->server, request).status, 500);
}

// Set to send metadata only when asked, the responder leaves metadata-bin 0 out of replies to
// requests without `metareq`, and sends it on the same channel once one asks.
TEST(JpipResponder, MetadataGoesOnlyToARequestThatAsksForItWhenSoSet) {
    const auto served = serve(32, 32, 1, "-n 2 -SOP -EPH", "image.jp2");
    ASSERT_TRUE(served);
    // Must be set before the first request so that the opening reply already leaves the metadata
    // out.
    served->responder->setMetadataOnlyWhenAsked(true);
    const auto metadataOf = [](const Reply& reply) {
        Cache cache;
        cache.add(reply.messages);
        return cache.bins.count({8, 0}) != 0;
    };
    const Reply silent = fetch(served->server, "/jpip?type=jpp-stream&cnew=http&fsiz=32,32");
    ASSERT_EQ(silent.status, 200);
    EXPECT_FALSE(metadataOf(silent));
    EXPECT_EQ(silent.endReason, 2) << "the image is not all there without its metadata";
    const Reply asked =
        fetch(served->server, "/jpip?type=jpp-stream&cid=" + silent.cid + "&metareq=%5B*%5DR0");
    EXPECT_TRUE(metadataOf(asked));
    EXPECT_EQ(asked.endReason, 1);
}

TEST(JpipResponder, AStalledReplyIsReleasedWhenTheServerStops) {
    auto served = serve(16, 16, 1, "-n 1 -SOP -EPH");
    ASSERT_TRUE(served);
    served->responder->setFault(JpipResponder::Fault::stallBeforeHeader);
    httplib::Client client("127.0.0.1", served->server.port());
    // A short read timeout, so the client gives up while the responder still holds the reply back.
    client.set_read_timeout(std::chrono::milliseconds(200));
    EXPECT_FALSE(client.Get("/jpip?type=jpp-stream&cnew=http")) << "no header before the time-out";
    // The server's destructor ends the stall instead of waiting an hour.
    served.reset();
}

} // namespace
} // namespace Parvix
