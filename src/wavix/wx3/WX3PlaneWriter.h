#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;
class PXLock;
class WX3PlaneRecord;

// Receives the plane descriptor sequence in order: a record or a skip for each descriptor.
class WX3PlaneWriter {
public:
    WX3PlaneWriter(std::uint8_t orderingKind, std::uint8_t layout)
        : m_orderingKind(orderingKind), m_layout(layout) {}
    virtual ~WX3PlaneWriter() = default;
    [[nodiscard]] virtual int begin() = 0;
    [[nodiscard]] virtual int writeRecord(const WX3PlaneDesc& desc, WX3PlaneRecord& record) = 0;
    [[nodiscard]] virtual int skip() = 0;
    [[nodiscard]] virtual int skipMany(std::uint64_t count) = 0;
    [[nodiscard]] virtual int finish() = 0;

protected:
    std::uint8_t m_orderingKind;
    std::uint8_t m_layout;
};

// Planeset layouts.
inline constexpr std::uint8_t kLayoutInterleaved = 0;
inline constexpr std::uint8_t kLayoutDataFirst = 2;
inline constexpr std::uint8_t kLayoutRasterBlock = 3;

// The record stream of a planeset payload. Skips between records merge into one skip entry,
// written just before the next record or by finish. With a lock, the data of every record is
// enciphered in place before it is written (borrowed data is copied into the record first).
class WX3FilePlaneWriter : public WX3PlaneWriter {
public:
    WX3FilePlaneWriter(PXIOStreamInf& stream, std::uint8_t orderingKind, std::uint8_t layout,
                       bool distortion, std::uint8_t keyIndexWidth, PXLock* lock = nullptr);
    int begin() override;
    int writeRecord(const WX3PlaneDesc& desc, WX3PlaneRecord& record) override;
    int skip() override;
    int skipMany(std::uint64_t count) override;
    int finish() override;
    std::uint64_t recordCount() const { return m_records; }

protected:
    // Where skip entries and record headers go.
    virtual PXIOStreamInf& headerStream() { return m_stream; }
    [[nodiscard]] int writePendingSkip();
    // Seeks back to the record count and leaves the stream at its end afterwards.
    [[nodiscard]] int patchCount(std::uint64_t offsetValue, std::uint32_t offsetBytes);

    PXIOStreamInf& m_stream;
    std::int64_t m_payloadStart = -1;

private:
    [[nodiscard]] int encipher(const WX3PlaneDesc& desc, WX3PlaneRecord& record);

    bool m_distortion;
    std::uint8_t m_keyIndexWidth;
    PXLock* m_lock;
    std::uint64_t m_pendingSkip = 0;
    std::uint64_t m_records = 0;
};

// Each record header followed at once by its body.
class WX3InterleavedPlaneWriter final : public WX3FilePlaneWriter {
public:
    using WX3FilePlaneWriter::WX3FilePlaneWriter;
    int begin() override;
    int finish() override;
};

// All bodies, then a header area of every skip and record header, found through an offset after
// the record count: 8 bytes from the payload's first byte (offset width code 0), or 4 bytes from
// the packet's first byte (code 1, the older form, whose reader takes the packet header off).
class WX3DataFirstPlaneWriter final : public WX3FilePlaneWriter {
public:
    // sideStream: where the headers collect until finish; none makes a memory stream.
    WX3DataFirstPlaneWriter(PXIOStreamInf& stream, PXIOStreamInf* sideStream,
                            std::uint8_t orderingKind, bool distortion, std::uint8_t keyIndexWidth,
                            std::uint8_t offsetWidthCode, std::uint64_t packetHeaderSize = 0,
                            PXLock* lock = nullptr);
    ~WX3DataFirstPlaneWriter() override;
    int begin() override;
    int finish() override;

protected:
    PXIOStreamInf& headerStream() override { return *m_side; }

private:
    std::unique_ptr<PXIOStreamInf> m_ownSide;
    PXIOStreamInf* m_side;
    std::int64_t m_sideStart = -1;
    std::uint8_t m_offsetWidthCode;
    std::uint64_t m_packetHeaderSize;
};

// Layout 0 or 2 (8-byte offsets); none for any other layout or exhausted memory.
std::unique_ptr<WX3FilePlaneWriter>
createFilePlaneWriter(std::uint8_t orderingKind, std::uint8_t layout, PXIOStreamInf& stream,
                      PXIOStreamInf* sideStream, bool distortion, std::uint8_t keyIndexWidth,
                      PXLock* lock = nullptr);

// Runs a writer over a walk of the descriptors that a subclass supplies.
class WX3WriterDriver {
public:
    explicit WX3WriterDriver(WX3PlaneWriter& writer) : m_writer(writer) {}
    virtual ~WX3WriterDriver() = default;
    // begin, walk, finish; the first non-zero status stops it.
    [[nodiscard]] int write(PXIOStreamInf& stream);

protected:
    [[nodiscard]] virtual int walk(PXIOStreamInf& stream) = 0;
    WX3PlaneWriter& m_writer;
};

} // namespace Parvix
