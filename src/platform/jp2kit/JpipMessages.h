#pragma once

#include <cstdint>
#include <span>

namespace Parvix::jp2kit {

// Data-bin classes as they travel on the wire. Extended classes (odd) carry an extra value.
namespace JpipClass {
inline constexpr int Precinct = 0;
inline constexpr int ExtendedPrecinct = 1;
inline constexpr int TileHeader = 2;
inline constexpr int Tile = 4;
inline constexpr int ExtendedTile = 5;
inline constexpr int MainHeader = 6;
inline constexpr int Metadata = 8;
} // namespace JpipClass

// End-of-response reasons a server gives.
namespace JpipEndReason {
inline constexpr int ImageDone = 1;
inline constexpr int WindowDone = 2;
inline constexpr int WindowChange = 3;
inline constexpr int ByteLimit = 4;
} // namespace JpipEndReason

// Where a run of message bytes belongs.
struct JpipBinPiece {
    int klass = 0;
    std::uint64_t codestream = 0;
    std::uint64_t id = 0;
    // Of the first byte of `bytes` within the data-bin.
    std::uint64_t offset = 0;
    // The piece ends a message that holds the bin's last byte.
    bool completesBin = false;
};

// Takes what the parser reads, in the order it reads it.
class JpipMessageSink {
public:
    // False refuses the bytes and ends the stream.
    virtual bool binData(const JpipBinPiece& piece, std::span<const std::uint8_t> bytes) = 0;
    virtual void endOfResponse(int reason) = 0;

protected:
    ~JpipMessageSink() = default;
};

// Reads a stream of data-bin messages in whatever pieces it arrives, handing the bytes of a
// message body on as they come, so that nothing is held or allocated by a length read from the
// wire. Malformed input (a variable-length number over 9 bytes, a reserved class, an indicator
// of 0, an offset plus length beyond 2^63) ends the stream for good.
class JpipMessageParser {
public:
    static constexpr int kMaxVbasBytes = 9;

    // False once the stream is malformed or the sink refused bytes.
    bool feed(std::span<const std::uint8_t> bytes, JpipMessageSink& sink);
    bool failed() const { return m_failed; }
    // True between messages: a reply may end here.
    bool atBoundary() const { return !m_failed && m_state == State::Start; }
    // True once an end-of-response message was read.
    bool ended() const { return m_ended; }
    int endReason() const { return m_endReason; }

private:
    enum class State {
        Start,
        BinId,
        Class,
        Codestream,
        Offset,
        Length,
        Aux,
        Body,
        EorReason,
        EorLength,
        EorBody
    };

    bool fail();
    // Adds a byte to the number being read; true when it was the number's last byte.
    bool vbasByte(std::uint8_t byte);
    bool startBody(JpipMessageSink& sink);

    State m_state = State::Start;
    std::uint64_t m_value = 0;
    int m_vbasBytes = 0;
    int m_indicator = 0;
    bool m_last = false;
    // The previous message's class and codestream, which a message may leave out.
    int m_class = JpipClass::Precinct;
    std::uint64_t m_codestream = 0;
    JpipBinPiece m_piece;
    std::uint64_t m_left = 0;
    int m_endReason = 0;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace Parvix::jp2kit
