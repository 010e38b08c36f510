/*
 * Parses a JPIP message stream incrementally: feed accepts bytes split anywhere, steps a state
 * machine through each header's VBAS fields (bin id, class, codestream, offset, length, and aux
 * for odd classes) and hands each body chunk to the sink with its running offset. Class and
 * codestream carry over from earlier messages when the header omits them. A zero byte starts an
 * EOR message, whose reason is kept and body skipped before the stream is marked ended. A
 * malformed header or a sink refusal sets a sticky failure, after which feed reads nothing more.
 */
#include "platform/jp2kit/JpipMessages.h"

#include <algorithm>
#include <limits>

namespace Parvix::jp2kit {
namespace {

// Any other class fails the stream.
bool isKnownClass(std::uint64_t klass) {
    switch (klass) {
    case JpipClass::Precinct:
    case JpipClass::ExtendedPrecinct:
    case JpipClass::TileHeader:
    case JpipClass::Tile:
    case JpipClass::ExtendedTile:
    case JpipClass::MainHeader:
    case JpipClass::Metadata:
        return true;
    default:
        return false;
    }
}

} // namespace

bool JpipMessageParser::fail() {
    m_failed = true;
    return false;
}

// Appends the low 7 bits; a clear top bit ends the number, e.g. 0x81 0x05 gives 133.
bool JpipMessageParser::vbasByte(std::uint8_t byte) {
    ++m_vbasBytes;
    m_value = m_value << 7 | (byte & 0x7F);
    return (byte & 0x80) == 0;
}

bool JpipMessageParser::startBody(JpipMessageSink& sink) {
    m_state = State::Body;
    if (m_left > 0)
        return true;
    m_state = State::Start;
    // An empty message still tells that the bin is complete.
    if (m_last) {
        // A zero-length body enters no body state; only the last-bin flag needs passing on, as an
        // empty piece.
        m_piece.completesBin = true;
        if (!sink.binData(m_piece, {}))
            return fail();
    }
    return true;
}

bool JpipMessageParser::feed(std::span<const std::uint8_t> bytes, JpipMessageSink& sink) {
    std::size_t at = 0;
    while (!m_failed && at < bytes.size()) {
        if (m_state == State::Body || m_state == State::EorBody) {
            // Chunks go to the sink as they arrive, unbuffered; only the one finishing a last-bin
            // body is marked as completing the bin.
            const std::size_t take =
                std::size_t(std::min<std::uint64_t>(m_left, bytes.size() - at));
            if (m_state == State::Body) {
                JpipBinPiece piece = m_piece;
                piece.completesBin = m_last && take == m_left;
                if (!sink.binData(piece, bytes.subspan(at, take)))
                    return fail();
                m_piece.offset += take;
            }
            at += take;
            m_left -= take;
            if (m_left == 0) {
                if (m_state == State::EorBody)
                    m_ended = true;
                m_state = State::Start;
            }
            continue;
        }
        const std::uint8_t byte = bytes[at++];
        if (m_state == State::Start) {
            m_value = 0;
            m_vbasBytes = 0;
            if (byte == 0) {
                m_state = State::EorReason;
                continue;
            }
            // Bits 6 and 5 say which fields follow: 1 the id alone, 2 adds the class, 3 adds class
            // and codestream; 0 fails. Bit 4 flags the bin's last piece, bit 7 continues the id
            // beyond its low 4 bits.
            m_indicator = (byte >> 5) & 3;
            if (m_indicator == 0)
                return fail();
            m_last = (byte & 0x10) != 0;
            m_vbasBytes = 1;
            m_value = byte & 0x0F;
            m_state = State::BinId;
            if ((byte & 0x80) != 0)
                continue;
        } else if (m_state == State::EorReason) {
            m_endReason = byte;
            m_state = State::EorLength;
            continue;
        } else {
            // A number longer than kMaxVbasBytes bytes fails the stream.
            if (m_vbasBytes == kMaxVbasBytes)
                return fail();
            if (!vbasByte(byte))
                continue;
        }
        // A number is complete: store it and move to the next field.
        const std::uint64_t value = m_value;
        m_value = 0;
        m_vbasBytes = 0;
        switch (m_state) {
        case State::BinId:
            m_piece.id = value;
            m_state = m_indicator == 1 ? State::Offset : State::Class;
            break;
        case State::Class:
            if (!isKnownClass(value))
                return fail();
            m_class = int(value);
            m_state = m_indicator == 3 ? State::Codestream : State::Offset;
            break;
        case State::Codestream:
            m_codestream = value;
            m_state = State::Offset;
            break;
        case State::Offset:
            m_piece.offset = value;
            m_state = State::Length;
            break;
        case State::Length:
            // Offset plus length must fit in a signed 64-bit value.
            if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()) - m_piece.offset)
                return fail();
            m_left = value;
            m_piece.klass = m_class;
            m_piece.codestream = m_codestream;
            m_piece.completesBin = false;
            // Odd classes carry an aux number, read and dropped before the body.
            if ((m_class & 1) != 0)
                m_state = State::Aux;
            else if (!startBody(sink))
                return false;
            break;
        case State::Aux:
            if (!startBody(sink))
                return false;
            break;
        case State::EorLength:
            // An EOR body is skipped; once it ends, or at once when empty, the stream is marked
            // ended.
            m_left = value;
            m_state = State::EorBody;
            if (m_left == 0) {
                m_ended = true;
                m_state = State::Start;
            }
            break;
        default:
            break;
        }
    }
    return !m_failed;
}

} // namespace Parvix::jp2kit
