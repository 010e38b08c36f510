#include "image/metadata/PXIMetadataClassicalReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXStreamOperations.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

namespace {

constexpr std::string_view kStartMark = "IMAGE::SOM";
constexpr std::string_view kEndMark = "IMAGE::EOM";
constexpr std::uint32_t kMaxDimensions = 10;

// The value type a classical type code stands for; 0 for a code that is no type.
int valueTypeOfCode(std::uint32_t code) {
    switch (code) {
    case 1:
        return PXMetadataUInt8;
    case 2:
        return PXMetadataUInt16;
    case 3:
        return PXMetadataUInt32;
    case 5:
        return PXMetadataAscii;
    case 6:
        return PXMetadataFloat32;
    case 7:
        return PXMetadataFloat64;
    case 8:
        return PXMetadataInt8;
    case 9:
        return PXMetadataInt16;
    case 10:
        return PXMetadataInt32;
    default:
        return 0;
    }
}

// One record's fields and values as read, before they become an entry.
struct Record {
    std::string name;
    int valueType = 0;
    std::uint32_t count = 0;
    std::vector<int> dimensions;
    // Numeric values in host order, or the texts one after the other with their zeros: the
    // layout the entry keeps, which takes the block over.
    std::vector<char> bytes;
};

// The stream seen through big-endian reads, with what it can still hold. Every count in a
// record is checked against the bytes left before anything is allocated for it; a stream that
// cannot tell its size is read value by value, so memory only follows the bytes that arrive.
class RecordStream {
public:
    // A stream whose size cannot be learnt, or which cannot go back to where it was after
    // looking, keeps no end; a stream left at its end then fails at its next read.
    explicit RecordStream(PXIOStreamInf& stream) : m_in(stream), m_end(streamSize(stream)) {}

    bool knowsEnd() const { return m_end >= 0; }

    // Whether n more bytes may follow; always when the end is unknown.
    bool mayHold(std::uint64_t n) {
        if (m_end < 0)
            return true;
        const std::int64_t position = m_in.stream().tell();
        if (position < 0)
            return true;
        return position <= m_end && n <= std::uint64_t(m_end - position);
    }

    PXBigEndianStream& in() { return m_in; }

    // A zero-terminated text, appended to `text` without its zero.
    template <class Text>
    bool readText(Text& text) {
        for (;;) {
            std::uint8_t byte = 0;
            if (!m_in.readU8(byte))
                return false;
            if (byte == 0)
                return true;
            text.push_back(static_cast<char>(byte));
        }
    }

private:
    PXBigEndianStream m_in;
    std::int64_t m_end;
};

template <class Unsigned>
bool readValue(PXBigEndianStream& in, Unsigned& value) {
    if constexpr (sizeof(Unsigned) == 1)
        return in.readU8(value);
    else if constexpr (sizeof(Unsigned) == 2)
        return in.readU16(value);
    else if constexpr (sizeof(Unsigned) == 4)
        return in.readU32(value);
    else
        return in.readU64(value);
}

// count big-endian values of the width of Unsigned, kept in host order.
template <class Unsigned>
bool readNumbers(RecordStream& stream, std::uint32_t count, std::vector<char>& bytes) {
    const std::uint64_t total = std::uint64_t(count) * sizeof(Unsigned);
    if (!stream.mayHold(total))
        return false;
    if (stream.knowsEnd())
        bytes.reserve(total);
    for (std::uint32_t i = 0; i < count; ++i) {
        Unsigned value = 0;
        if (!readValue(stream.in(), value))
            return false;
        char host[sizeof(Unsigned)];
        std::memcpy(host, &value, sizeof(Unsigned));
        bytes.insert(bytes.end(), host, host + sizeof(Unsigned));
    }
    return true;
}

bool readTexts(RecordStream& stream, Record& record) {
    // Every text takes at least its terminating zero.
    if (!stream.mayHold(record.count))
        return false;
    if (stream.knowsEnd())
        record.bytes.reserve(record.count);
    for (std::uint32_t i = 0; i < record.count; ++i) {
        if (!stream.readText(record.bytes))
            return false;
        record.bytes.push_back('\0');
    }
    return true;
}

bool readValues(RecordStream& stream, Record& record) {
    switch (record.valueType) {
    case PXMetadataUInt8:
    case PXMetadataInt8:
        return readNumbers<std::uint8_t>(stream, record.count, record.bytes);
    case PXMetadataUInt16:
    case PXMetadataInt16:
        return readNumbers<std::uint16_t>(stream, record.count, record.bytes);
    case PXMetadataUInt32:
    case PXMetadataInt32:
    case PXMetadataFloat32:
        return readNumbers<std::uint32_t>(stream, record.count, record.bytes);
    case PXMetadataFloat64:
        return readNumbers<std::uint64_t>(stream, record.count, record.bytes);
    case PXMetadataAscii:
        return readTexts(stream, record);
    default:
        return false;
    }
}

// The fields after the name. The value count must be the product of the dimensions (1 with
// none): the entry is built from the dimensions, and values it would not cover, or dimensions
// it would read past, make the record malformed.
bool readShape(RecordStream& stream, Record& record) {
    PXBigEndianStream& in = stream.in();
    std::uint32_t code = 0;
    std::uint32_t numDimensions = 0;
    if (!in.readU32(code) || !in.readU32(record.count))
        return false;
    record.valueType = valueTypeOfCode(code);
    if (record.valueType == 0)
        return false;
    // The number of dimensions is signed in the stream; taken as unsigned, a negative one is
    // above 10 as well.
    if (!in.readU32(numDimensions) || numDimensions > kMaxDimensions)
        return false;
    std::array<std::uint32_t, kMaxDimensions> lengths{};
    if (numDimensions > 0 && !in.readU32Array(lengths.data(), numDimensions))
        return false;
    std::uint64_t product = 1;
    for (std::uint32_t i = 0; i < numDimensions; ++i) {
        if (lengths[i] > std::uint32_t(std::numeric_limits<int>::max()))
            return false;
        // Past any 32-bit count the product can no longer match; stop before it could wrap.
        product = std::min<std::uint64_t>(product * lengths[i], std::uint64_t(1) << 32);
        record.dimensions.push_back(static_cast<int>(lengths[i]));
    }
    return product == record.count;
}

// Runs a step of reading; memory that cannot be had for what the stream claims makes the
// stream malformed, like a short read.
template <class Step>
bool readStep(Step step) {
    return statusOf([&] { return step() ? Status::Ok : Status::MetadataMalformed; }) == Status::Ok;
}

// The values move into the entry and the entry into the database: a record of many values is
// never held twice.
int store(PXIMetadataDatabase& database, Record& record) {
    return statusOf([&] {
        PXIMetadataEntry entry(record.name, record.valueType, std::move(record.bytes),
                               static_cast<int>(record.dimensions.size()),
                               record.dimensions.data());
        if (database.hasName(record.name))
            static_cast<void>(database.removeByName(record.name));
        return database.add(std::move(entry));
    });
}

} // namespace

int PXIMetadataClassicalReader::read() {
    RecordStream stream(*m_stream);
    PXBigEndianStream& in = stream.in();

    std::uint16_t version = 0;
    std::uint16_t unused16 = 0;
    if (!in.readU16(version) || !in.readU16(unused16))
        return Status::MetadataMalformed;
    // Compared as signed: 0, 1 and every version with the top bit set are read.
    if (static_cast<std::int16_t>(version) > 1)
        return Status::MetadataMalformed;

    for (;;) {
        std::uint32_t unused32 = 0;
        if (!in.readU32(unused32))
            return Status::MetadataMalformed;
        Record record;
        if (!readStep([&] { return stream.readText(record.name); }))
            return Status::MetadataMalformed;
        if (record.name.empty())
            return Status::Ok;
        if (!readStep([&] { return readShape(stream, record) && readValues(stream, record); }))
            return Status::MetadataMalformed;
        if (record.name == kEndMark)
            return Status::Ok;
        if (record.name != kStartMark) {
            const int status = store(target(), record);
            if (status != Status::Ok)
                return status;
        }
    }
}

} // namespace Parvix
