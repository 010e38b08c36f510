/*
 * Checks the message stream format, mostly against bytes built by hand. A stream is a four-byte
 * magic and a big-endian 32-bit length of the messages after it. A message is version, flags and
 * type bytes, then a 32-bit body length, then a four-byte id when flags are 0x60, then the body.
 * WX3MessageReader reads the head together with the first message header, then alternates
 * readMessage or skipMessage with readHeader until bytesLeft is zero. The writer brackets messages
 * with beginMessageStream and endMessageStream. Zlib tests compare the library's deflate and
 * inflate with zlib and check the caps on oversized payloads.
 */
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/PeakResident.h"
#include "support/fixtures/RecordingStream.h"
#include "support/fixtures/StreamBytes.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/net/WX3Zlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

// Appends value big-endian, most significant byte first: 30 becomes 0, 0, 0, 30.
void putU32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(value >> shift));
}

// A message stream around hand-made messages; `length` replaces the true stream length.
Bytes streamOf(const Bytes& messages, std::int64_t length = -1) {
    // The magic the reader checks first; isMessageStream looks at these same four bytes.
    Bytes bytes = {'c', 'w', 'v', 'x'};
    // By default the length counts the message bytes exactly. A given length lets a test claim
    // more or fewer bytes.
    putU32(bytes, length < 0 ? std::uint32_t(messages.size()) : std::uint32_t(length));
    bytes.insert(bytes.end(), messages.begin(), messages.end());
    return bytes;
}

// Version 1, flags 0x40, the type, the body length, the body.
Bytes messageOf(std::uint8_t type, const Bytes& body, std::int64_t length = -1) {
    Bytes bytes = {1, 0x40, type};
    // A given length lets the header disagree with the body that follows.
    putU32(bytes, length < 0 ? std::uint32_t(body.size()) : std::uint32_t(length));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Seeded, so the same seed gives the same bytes. Compressible bytes step through 0 to 6 in runs of
// 37 and gain 1 about once in four. The other bytes are random and barely compress.
Bytes patternBytes(std::size_t size, std::uint32_t seed, bool compressible) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = compressible ? std::uint8_t((i / 37) % 7 + (random() % 4 == 0))
                                : std::uint8_t(random());
    return bytes;
}

Bytes zlibCompress(const Bytes& plain) {
    // compressBound gives the largest output zlib can produce, so compress2 has room. out is then
    // cut to the real size.
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    // Level 9, zlib's strongest compression.
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes withFlag(std::uint8_t flag, const Bytes& payload) {
    // The first body byte of an MSE reply is its flag. The tests below read 0 as a plain payload
    // and 1 as a zlib one.
    Bytes body = payload;
    body.insert(body.begin(), flag);
    return body;
}

// Reads the stream head and the first message into `message`.
int readFirst(const Bytes& bytes, WX3Message& message) {
    auto in = memoryStreamWith(bytes);
    WX3MessageReader reader(*in);
    // A nonzero status from the head is returned before any message is read.
    if (const int status = reader.readStreamHead())
        return status;
    return reader.readMessage(message);
}

TEST(MessageStream, WriterSetsTheIdFlagOnlyForAnId) {
    for (std::uint32_t id : {0u, 7u}) {
        SCOPED_TRACE(id);
        auto out = memoryStreamWith({});
        WX3MessageWriter writer(*out);
        WX3ErrorMessage error(id, 0xDEADBEEF);
        ASSERT_EQ(writer.beginMessageStream(), Status::Ok);
        ASSERT_EQ(writer.writeMessage(error), Status::Ok);
        ASSERT_EQ(writer.endMessageStream(), Status::Ok);
        // The body length stays 4 even with an id, because the id sits between header and body and
        // is not counted. A nonzero id turns the flags from 0x40 to 0x60.
        Bytes expected = {1, std::uint8_t(id ? 0x60 : 0x40), 1, 0, 0, 0, 4};
        if (id)
            putU32(expected, id);
        putU32(expected, 0xDEADBEEF);
        EXPECT_EQ(contentOf(*out), streamOf(expected));

        ASSERT_EQ(out->seek(0, PXSeekBegin), Status::Ok);
        WX3MessageReader reader(*out);
        ASSERT_EQ(reader.readStreamHead(), Status::Ok);
        // The id is known from the header, before the body is read.
        EXPECT_EQ(reader.header().id, id);
        WX3ErrorMessage back;
        ASSERT_EQ(reader.readMessage(back), Status::Ok);
        EXPECT_EQ(back.id(), id);
        EXPECT_EQ(back.code(), 0xDEADBEEFu);
        // Reading the header after the last message leaves bytesLeft at zero, which is what ends a
        // read loop.
        ASSERT_EQ(reader.readHeader(), Status::Ok);
        EXPECT_EQ(reader.bytesLeft(), 0);
    }
}

TEST(MessageStream, AnEmptyStreamHasNoMessages) {
    auto in = memoryStreamWith(streamOf({}));
    WX3MessageReader reader(*in);
    ASSERT_EQ(reader.readStreamHead(), Status::Ok);
    EXPECT_EQ(reader.bytesLeft(), 0);
    // The head is 8 bytes: the four-byte magic and the length.
    EXPECT_EQ(in->tell(), 8);
}

TEST(MessageStream, StreamLengthCoversExactlyTheMessages) {
    auto out = memoryStreamWith({});
    WX3MessageWriter writer(*out);
    ASSERT_EQ(writer.beginMessageStream(), Status::Ok);
    WX3VersionReplyMessage version;
    WX3ErrorMessage error(3, 5);
    ASSERT_EQ(writer.writeMessage(version), Status::Ok);
    ASSERT_EQ(writer.writeMessage(error), Status::Ok);
    ASSERT_EQ(writer.endMessageStream(), Status::Ok);
    const Bytes bytes = contentOf(*out);
    // (3 + 4 + 8) + (3 + 4 + 4 + 4)
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0, 0, 0, 30}));
    // 8 head bytes plus the 30 bytes of messages.
    EXPECT_EQ(bytes.size(), 38u);
}

TEST(MessageStream, BadFramingIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
    };
    // A well-formed error message, 7 header bytes plus a 4-byte body. The copies below are patched
    // in the version byte or the flags byte.
    const Bytes error = messageOf(1, {0, 0, 0, 9});
    Bytes version2 = error;
    version2[0] = 2;
    Bytes flags41 = error;
    flags41[1] = 0x41;
    // readStreamHead also reads the first message header, so faults in that header show up here.
    // Stream length 16 claims more than the 11 bytes present. 5 bytes cut a 7-byte header. 9 bytes
    // leave only two of the id's four. A body length of 5 runs past the 11 bytes the stream
    // allows.
    const Case cases[] = {
        {"short magic", {'c', 'w', 'v'}, Status::WX3ShortRead},
        {"other magic", streamOf(error).size() ? Bytes{'w', 'a', 'v', 'x', 0, 0, 0, 0} : Bytes{},
         Status::WX3InfoHeaderFlags},
        {"short length", {'c', 'w', 'v', 'x', 0, 0}, Status::WX3ShortRead},
        {"version 2", streamOf(version2), Status::WX3Unsupported},
        {"flags 0x41", streamOf(flags41), Status::WX3InfoHeaderFlags},
        {"stream length beyond the carrier", streamOf(error, 16), Status::WX3ShortRead},
        {"header cut by the stream length", streamOf({1, 0x40, 1, 0, 0}), Status::WX3ShortRead},
        {"id cut by the stream length", streamOf({1, 0x60, 1, 0, 0, 0, 0, 0, 0}),
         Status::WX3ShortRead},
        {"body beyond the stream length", streamOf(messageOf(1, {0, 0, 0, 9}, 5)),
         Status::WX3ShortRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = memoryStreamWith(c.bytes);
        WX3MessageReader reader(*in);
        EXPECT_EQ(reader.readStreamHead(), c.status);
    }
}

TEST(MessageStream, BodiesAreReadWithinTheirLength) {
    struct Case {
        const char* name;
        Bytes message;
        std::unique_ptr<WX3Message> (*make)();
        int status;
    };
    // Each factory builds an empty message of the type its case reads into.
    auto error = [] { return std::unique_ptr<WX3Message>(new WX3ErrorMessage); };
    auto mse = [] { return std::unique_ptr<WX3Message>(new WX3MSEReplyMessage); };
    auto packet = [] { return std::unique_ptr<WX3Message>(new WX3PacketReplyMessage); };
    auto request = [] { return std::unique_ptr<WX3Message>(new WX3DataRequestMessage); };
    auto headerStream = memoryStreamWith({});
    std::uint64_t lengthOffset = 0;
    // Writes a real packet header to learn its exact bytes; the packet case below drops the last
    // of them.
    EXPECT_EQ(WX3PacketType(WX3PacketMetadata, 1, 2, 4).writeHeader(*headerStream, lengthOffset),
              Status::Ok);
    const Bytes packetHeader = contentOf(*headerStream);
    // Error bodies must be exactly 4 bytes, and an MSE body needs at least its flag byte. A
    // request whose fourth byte is 2 instead of 1 is refused as unsupported. Three zlib bytes end
    // the compressed stream early and give Failure.
    const Case cases[] = {
        {"error body of 3", messageOf(1, {0, 0, 9}), error, Status::WX3InfoHeaderFlags},
        {"error body of 5", messageOf(1, {0, 0, 0, 0, 9}), error, Status::WX3InfoHeaderFlags},
        {"flag byte of an empty body", messageOf(7, {}), mse, Status::WX3ShortRead},
        {"packet header past the body",
         messageOf(5, Bytes(packetHeader.begin(), packetHeader.end() - 1)), packet,
         Status::WX3ShortRead},
        {"request runs past the body", messageOf(8, {'p', 'r', 'c', 1, 5, 3, 0x81}), request,
         Status::WX3ShortRead},
        {"request with another magic", messageOf(8, {'p', 'r', 'c', 2, 5, 0}), request,
         Status::WX3Unsupported},
        {"truncated zlib payload", messageOf(7, withFlag(1, {0x78, 0xDA, 0x63})), mse,
         Status::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Something after the message, so that a body read past its length would find bytes.
        Bytes messages = c.message;
        // Its four body bytes are 0x81, a value none of the cases read as valid data.
        const Bytes after = messageOf(1, {0x81, 0x81, 0x81, 0x81});
        messages.insert(messages.end(), after.begin(), after.end());
        auto message = c.make();
        EXPECT_EQ(readFirst(streamOf(messages), *message), c.status);
    }
}

// A carrier that cannot tell its size, as a network body can't: lengths are then checked only as
// bytes arrive.
class UnsizedStream final : public PXIOStreamInf {
public:
    explicit UnsizedStream(PXIOStreamInf& inner) : m_inner(inner) {}
    bool atEnd() override { return m_inner.atEnd(); }
    bool isOpened() override { return m_inner.isOpened(); }
    int open() override { return m_inner.open(); }
    int close() override { return m_inner.close(); }
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        return m_inner.read(buffer, count);
    }
    // Read-only: a write reports nothing written.
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    // Seeking to the end fails, so the reader cannot learn the carrier's size from it.
    int seek(std::int64_t offset, int origin) override {
        return origin == PXSeekEnd ? Status::Failure : m_inner.seek(offset, origin);
    }
    std::int64_t tell() override { return m_inner.tell(); }
    std::unique_ptr<PXIOStreamInf> clone() override { return nullptr; }
    int lastError() override { return m_inner.lastError(); }
    const char* uri() override { return "test://unsized"; }

private:
    PXIOStreamInf& m_inner;
};

TEST(MessageStream, PayloadsGrowWithTheBytesThatArrive) {
    // The lengths claim far more than arrives: ten bytes. A claim within the payload cap is a
    // short read once the bytes run out; one beyond it is refused before anything is copied.
    struct Case {
        std::uint32_t bodyLength;
        int status;
    };
    for (std::uint8_t type : {std::uint8_t(7), std::uint8_t(9)})
        for (const Case& c :
             {Case{200u << 20, Status::WX3ShortRead}, Case{0xFFFFFF00u, Status::WX3NoMemory}}) {
            SCOPED_TRACE(int(type));
            SCOPED_TRACE(c.bodyLength);
            // The stream length is near the 32-bit top, so it bounds nothing here. Only the body
            // length and the ten bytes that arrive decide the outcome.
            const Bytes bytes =
                streamOf(messageOf(type, Bytes(10, 0), c.bodyLength), std::int64_t(0xFFFFFFF0));
            auto inner = memoryStreamWith(bytes);
            UnsizedStream in(*inner);
            WX3MessageReader reader(in);
            ASSERT_EQ(reader.readStreamHead(), Status::Ok);
            // Types 7 and 9 are the MSE reply and the data reply, both payload messages.
            auto message = newWX3Message(type);
            EXPECT_EQ(reader.readMessage(*message), c.status);
        }
}

TEST(MessageStream, PayloadSizesFollowTheFlagByte) {
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    WX3DataReplyMessage data;
    // A data reply's payload is its whole body.
    ASSERT_EQ(readFirst(streamOf(messageOf(9, ten)), data), Status::Ok);
    EXPECT_EQ(contentOf(*data.payload()), ten);
    WX3MSEReplyMessage mse;
    ASSERT_EQ(readFirst(streamOf(messageOf(7, ten)), mse), Status::Ok);
    // An MSE reply spends its first byte on the flag, so ten body bytes give a nine-byte payload.
    // Flag 0 means it was not compressed.
    EXPECT_EQ(contentOf(*mse.payload()), Bytes(ten.begin() + 1, ten.end()));
    EXPECT_FALSE(mse.wasCompressed());
}

TEST(MessageStream, CompressedPayloadInflatesInPiecesOf1024) {
    const Bytes plain = patternBytes(3000, 1, true);
    WX3MSEReplyMessage mse;
    // Flag 1 makes the reader inflate the rest of the body.
    ASSERT_EQ(readFirst(streamOf(messageOf(7, withFlag(1, zlibCompress(plain)))), mse), Status::Ok);
    EXPECT_TRUE(mse.wasCompressed());
    EXPECT_EQ(contentOf(*mse.payload()), plain);

    const Bytes compressed = zlibCompress(plain);
    auto source = memoryStreamWith(compressed);
    auto sink = memoryStreamWith({});
    fixtures::RecordingStream recorded(*sink);
    std::uint64_t size = 0;
    // Inflating straight into a recording stream shows each write: 3000 bytes go out as 1024, 1024
    // and the remaining 952.
    ASSERT_EQ(inflateStreamRegion(recorded, size, *source, compressed.size()), Status::Ok);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(recorded.writes(), (std::vector<std::uint32_t>{1024, 1024, 952}));
}

TEST(MessageStream, OurZlibAgreesWithZlib) {
    struct Case {
        std::size_t size;
        bool compressible;
    };
    // Sizes from 1 to 300000 bytes, alternating compressible and random data, cover payloads
    // below, at and far beyond one 1024-byte piece.
    for (const Case& c : {Case{1, true}, Case{1024, false}, Case{3000, true}, Case{100000, false},
                          Case{300000, true}}) {
        SCOPED_TRACE(c.size);
        const Bytes plain = patternBytes(c.size, std::uint32_t(c.size), c.compressible);
        // Ours deflates, zlib inflates.
        auto source = memoryStreamWith(plain);
        auto sink = memoryStreamWith({});
        std::uint64_t compressedSize = 0;
        // The reported compressed size must match what reached the sink.
        ASSERT_EQ(deflateStreamRegion(*sink, compressedSize, *source, plain.size()), Status::Ok);
        const Bytes ours = contentOf(*sink);
        ASSERT_EQ(ours.size(), compressedSize);
        Bytes back(plain.size());
        uLongf backSize = uLongf(back.size());
        // zlib's uncompress must give back exactly the plain bytes.
        ASSERT_EQ(uncompress(back.data(), &backSize, ours.data(), uLong(ours.size())), Z_OK);
        EXPECT_EQ(backSize, plain.size());
        EXPECT_EQ(back, plain);
        // zlib deflates, ours inflates.
        const Bytes theirs = zlibCompress(plain);
        auto in = memoryStreamWith(theirs);
        auto out = memoryStreamWith({});
        std::uint64_t inflated = 0;
        ASSERT_EQ(inflateStreamRegion(*out, inflated, *in, theirs.size()), Status::Ok);
        EXPECT_EQ(inflated, plain.size());
        EXPECT_EQ(contentOf(*out), plain);
    }
    // An empty region deflates to nothing, and the reported size is overwritten from 9 to 0.
    auto empty = memoryStreamWith({});
    std::uint64_t size = 9;
    EXPECT_EQ(deflateStreamRegion(*empty, size, *empty, 0), Status::Ok);
    EXPECT_EQ(size, 0u);
}

// A zlib stream of `size` zero bytes, made in pieces so the plain bytes never exist at once.
Bytes zeroBomb(std::uint64_t size) {
    // Level 1 compression; input of zeros shrinks to very little at any level.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
    // 64 KiB of zeros, fed again and again, so only one piece of the plain bytes exists at a time.
    static const Bytef zeros[1 << 16] = {};
    Bytes out;
    Bytef buffer[1 << 14];
    std::uint64_t left = size;
    int result = Z_OK;
    // Each pass feeds up to 64 KiB. The piece that brings left to zero is sent with Z_FINISH, and
    // the loop ends at Z_STREAM_END. A size of 0 sends one empty piece with Z_FINISH at once.
    while (result != Z_STREAM_END) {
        const uInt piece = uInt(std::min<std::uint64_t>(sizeof zeros, left));
        zs.next_in = const_cast<Bytef*>(zeros);
        zs.avail_in = piece;
        left -= piece;
        // Drains the 16 KiB buffer until a deflate call leaves room in it, so no output for this
        // piece is left inside zlib.
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            result = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

TEST(MessageStream, InflateStopsAtItsCap) {
    // 16 MiB of zeros against a 1 MiB cap.
    const Bytes bomb = zeroBomb(std::uint64_t(16) << 20);
    auto in = memoryStreamWith(bomb);
    auto out = memoryStreamWith({});
    std::uint64_t size = 0;
    EXPECT_EQ(inflateStreamRegion(*out, size, *in, bomb.size(), 1 << 20), Status::WX3NoMemory);
    // Nothing past the cap reaches the output.
    EXPECT_LE(contentOf(*out).size(), std::size_t(1) << 20);
}

TEST(MessageStream, AZlibBombInAMessageStopsAtThePayloadCap) {
    // One MiB beyond kWX3PayloadCap, so the message payload has to stop at the cap.
    const Bytes bomb = zeroBomb(kWX3PayloadCap + (1 << 20));
    WX3MSEReplyMessage mse;
    EXPECT_EQ(readFirst(streamOf(messageOf(7, withFlag(1, bomb))), mse), Status::WX3NoMemory);
    // A refused payload is not kept on the message.
    EXPECT_EQ(mse.payload(), nullptr);
}

// A reply to a known request holds no more than the request asks for: past that bound its
// payload is malformed, and refused before more of it is inflated or copied.
TEST(MessageStream, APayloadBeyondItsBoundIsMalformed) {
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes deflated = zlibCompress(Bytes(3000, 7));
    struct Case {
        const char* name;
        std::uint8_t type;
        Bytes body;
        std::uint64_t bound;
        int status;
    };
    // Data reply: 10 bytes against bounds 10 and 9. MSE reply: 3000 inflated bytes against 3000
    // and 2999. Plain MSE reply: 9 copied bytes, ten minus the flag, against 8. Bomb: 64 MiB
    // against 4096.
    const Case cases[] = {
        {"a data reply at its bound", 9, ten, 10, Status::Ok},
        {"a data reply a byte past it", 9, ten, 9, Status::WX3MalformedReply},
        {"an MSE reply inflating to its bound", 7, withFlag(1, deflated), 3000, Status::Ok},
        {"an MSE reply inflating a byte past it", 7, withFlag(1, deflated), 2999,
         Status::WX3MalformedReply},
        {"an MSE reply copied past it", 7, withFlag(0, ten), 8, Status::WX3MalformedReply},
        {"a bomb", 7, withFlag(1, zeroBomb(std::uint64_t(64) << 20)), 4096,
         Status::WX3MalformedReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3DataReplyMessage data;
        WX3MSEReplyMessage mse;
        WX3PayloadMessage& message = c.type == 9 ? static_cast<WX3PayloadMessage&>(data)
                                                 : static_cast<WX3PayloadMessage&>(mse);
        // Set before the read, so the reader applies the bound while it reads.
        message.setPayloadBound(c.bound);
        EXPECT_EQ(readFirst(streamOf(messageOf(c.type, c.body)), message), c.status);
        if (c.status == Status::Ok)
            EXPECT_EQ(contentOf(*message.payload()).size(), c.bound);
        else
            EXPECT_EQ(message.payload(), nullptr);
    }
}

// The bomb inflates to twice the cap; reading it must never hold much more than the cap at once.
// Measured as the peak resident size of a child whose peak is reset just before the read, since
// the payload grows by realloc, which no allocation hook sees.
TEST(MessageStream, AZlibBombKeepsThePeakResidentSizeWithinTheCap) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's realloc copies, and its shadow memory counts as resident";
    // A bomb of twice kWX3PayloadCap inside an MSE reply.
    const Bytes stream = streamOf(messageOf(7, withFlag(1, zeroBomb(2 * kWX3PayloadCap))));
    // 16 MiB allowed above the cap for everything else the read touches.
    constexpr std::uint64_t kSlack = std::uint64_t(16) << 20;
    const std::optional<int> result = fixtures::runWithPeakReset([&] {
        // VmHWM is the resident high-water mark the kernel reports for the process.
        const std::uint64_t before = fixtures::residentBytes("VmHWM");
        WX3MSEReplyMessage mse;
        if (readFirst(stream, mse) != Status::WX3NoMemory || mse.payload() != nullptr)
            return 1;
        const std::uint64_t peak = fixtures::residentBytes("VmHWM");
        // The child returns 0 when the peak rose no more than cap plus slack, and 2 when it rose
        // further. It returns 1 earlier if the bomb was not refused.
        return peak - before <= kWX3PayloadCap + kSlack ? 0 : 2;
    });
    // No result means the child could not reset its peak, so the test is skipped rather than
    // failed.
    if (!result)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_EQ(*result, 0) << "1: the bomb was not refused; 2: the peak grew beyond the cap";
}

TEST(MessageStream, EveryTypeRoundTrips) {
    auto out = memoryStreamWith({});
    WX3MessageWriter writer(*out);
    ASSERT_EQ(writer.beginMessageStream(), Status::Ok);

    // Every message gets id 4, except the version reply with 0 and the foreign header with 9, as
    // the check below expects.
    WX3ErrorMessage error(4, 2018);
    WX3VersionReplyMessage version(0, WX3VersionRecord{});
    WX3PacketReplyMessage packet(4);
    const Bytes packetPayload = {0, 0, 0, 3, 'a', 'b', 'c'};
    // Packet reply: a metadata packet header and seven payload bytes.
    packet.setPacket(WX3PacketType(WX3PacketMetadata, 1, 2, 4), memoryStreamWith(packetPayload));
    WX3RequestBodyWriter runs;
    // Two runs for both request bodies, which share this writer: 3 not requested, then 40
    // requested.
    ASSERT_EQ(runs.init(5, -1), Status::Ok);
    ASSERT_EQ(runs.addRun(3, false), Status::Ok);
    ASSERT_EQ(runs.addRun(40, true), Status::Ok);
    ASSERT_EQ(runs.finish(), Status::Ok);
    WX3MSERequestMessage mseRequest(4);
    mseRequest.setWriter(&runs);
    WX3DataRequestMessage dataRequest(4);
    dataRequest.setWriter(&runs);
    const Bytes records = patternBytes(5000, 9, true);
    auto recordSource = memoryStreamWith(records);
    WX3MSEReplyMessage mseReply(4);
    // true makes the MSE reply compressed. The data reply below is not, which wasCompressed checks
    // when the messages are read back.
    mseReply.setSource(recordSource.get(), true);
    auto dataSource = memoryStreamWith(records);
    WX3DataReplyMessage dataReply(4);
    dataReply.setSource(dataSource.get());
    const Bytes package = {'w', 'v', 'x', 'l', 1, 2, 3};
    auto packageSource = memoryStreamWith(package);
    WX3ForeignHeaderMessage foreignHeader(9);
    foreignHeader.setSource(packageSource.get());

    for (WX3Message* message :
         std::vector<WX3Message*>{&error, &version, &packet, &mseRequest, &mseReply, &dataRequest,
                                  &dataReply, &foreignHeader})
        ASSERT_EQ(writer.writeMessage(*message), Status::Ok) << int(message->type());
    auto foreignSource = memoryStreamWith(package);
    // A foreign reply is written from a raw stream rather than from a message object, and it is
    // read back with readForeignPayload.
    ASSERT_EQ(writer.writeForeignMessage(9, kWX3MessageForeignReply, *foreignSource), Status::Ok);
    ASSERT_EQ(writer.endMessageStream(), Status::Ok);

    ASSERT_EQ(out->seek(0, PXSeekBegin), Status::Ok);
    // isMessageStream leaves the position at 0, so the reader then starts from the head.
    EXPECT_TRUE(isMessageStream(*out));
    EXPECT_EQ(out->tell(), 0);
    WX3MessageReader reader(*out);
    ASSERT_EQ(reader.readStreamHead(), Status::Ok);
    std::vector<std::uint8_t> types;
    // readStreamHead already read the first header. Each pass reads one message and then the next
    // header, until bytesLeft is zero.
    while (reader.bytesLeft() > 0) {
        const WX3MessageHeader header = reader.header();
        types.push_back(header.type);
        if (header.type == kWX3MessageForeignReply) {
            std::unique_ptr<PXIOStreamInf> payload;
            ASSERT_EQ(reader.readForeignPayload(payload), Status::Ok);
            EXPECT_EQ(contentOf(*payload), package);
        } else {
            // Every other type written here has a message class to read into.
            auto message = newWX3Message(header.type);
            ASSERT_NE(message, nullptr);
            ASSERT_EQ(reader.readMessage(*message), Status::Ok) << int(header.type);
            EXPECT_EQ(message->id(), header.type == kWX3MessageVersionReply    ? 0u
                                     : header.type == kWX3MessageForeignHeader ? 9u
                                                                               : 4u);
            switch (header.type) {
            case kWX3MessageError:
                EXPECT_EQ(static_cast<WX3ErrorMessage&>(*message).code(), 2018u);
                break;
            case kWX3MessageVersionReply:
                EXPECT_EQ(static_cast<WX3VersionReplyMessage&>(*message).record(),
                          (WX3VersionRecord{}));
                break;
            case kWX3MessagePacketReply: {
                auto& back = static_cast<WX3PacketReplyMessage&>(*message);
                EXPECT_EQ(back.header().type(), WX3PacketMetadata);
                EXPECT_EQ(back.header().imageId(), 4u);
                EXPECT_EQ(contentOf(*back.payload()), packetPayload);
                break;
            }
            case kWX3MessageMSERequest:
            case kWX3MessageDataRequest: {
                WX3RequestBody& body = static_cast<WX3RequestMessage&>(*message).body();
                std::uint64_t count = 0;
                bool requested = true;
                ASSERT_EQ(body.readRun(count, requested), Status::Ok);
                EXPECT_EQ(count, 3u);
                EXPECT_FALSE(requested);
                ASSERT_EQ(body.readRun(count, requested), Status::Ok);
                EXPECT_EQ(count, 40u);
                EXPECT_TRUE(requested);
                EXPECT_TRUE(body.atEnd());
                break;
            }
            case kWX3MessageMSEReply:
            case kWX3MessageDataReply: {
                auto& back = static_cast<WX3PayloadMessage&>(*message);
                EXPECT_EQ(back.wasCompressed(), header.type == kWX3MessageMSEReply);
                EXPECT_EQ(contentOf(*back.payload()), records);
                break;
            }
            case kWX3MessageForeignHeader:
                EXPECT_EQ(contentOf(*static_cast<WX3PayloadMessage&>(*message).payload()), package);
                break;
            }
        }
        ASSERT_EQ(reader.readHeader(), Status::Ok);
    }
    // Types in writing order; the foreign reply, 13, comes last.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{1, 3, 5, 6, 7, 8, 9, 11, 13}));
}

// Type 42 has no message class, so its three-byte body is skipped by its length, and the error
// after it still reads.
TEST(MessageStream, SkippedMessagesAreStepppedOver) {
    Bytes messages = messageOf(42, {1, 2, 3});
    const Bytes error = messageOf(1, {0, 0, 0, 7});
    messages.insert(messages.end(), error.begin(), error.end());
    auto in = memoryStreamWith(streamOf(messages));
    WX3MessageReader reader(*in);
    ASSERT_EQ(reader.readStreamHead(), Status::Ok);
    EXPECT_EQ(newWX3Message(reader.header().type), nullptr);
    ASSERT_EQ(reader.skipMessage(), Status::Ok);
    ASSERT_EQ(reader.readHeader(), Status::Ok);
    WX3ErrorMessage back;
    ASSERT_EQ(reader.readMessage(back), Status::Ok);
    EXPECT_EQ(back.code(), 7u);
    EXPECT_EQ(reader.bytesLeft(), 0);
}

TEST(MessageStream, MessageStreamsAreToldByTheirMagic) {
    struct Case {
        Bytes bytes;
        bool expected;
    };
    // Only the four magic bytes count, so a fifth byte is ignored. Other magic, two bytes or no
    // bytes give false.
    for (const Case& c : {Case{{'c', 'w', 'v', 'x', 0}, true}, Case{{'w', 'a', 'v', 'x'}, false},
                          Case{{'c', 'w'}, false}, Case{{}, false}}) {
        auto in = memoryStreamWith(c.bytes);
        EXPECT_EQ(isMessageStream(*in), c.expected) << c.bytes.size();
        // In each case the position is back at 0 afterwards.
        EXPECT_EQ(in->tell(), 0);
    }
}

} // namespace
} // namespace Parvix
