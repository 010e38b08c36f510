#pragma once

#include "platform/jp2kit/Boxes.h"
#include "platform/jp2kit/CompressedIO.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Parvix::jp2kit {

struct CodestreamHeader;

// A rectangle: position and size, in 64 bits so that a region mapped to the reference grid
// cannot overflow.
struct Dims {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Dims&) const = default;
};

// One JPEG 2000 codestream: its main header, read when it is created, answers the named values
// and component queries; decoding goes through the stripe decompressor. Kit errors are reported
// through the installed error handler (see KitMessages.h) and end the call with an exception.
class Codestream {
public:
    Codestream();
    ~Codestream();
    Codestream(const Codestream&) = delete;
    Codestream& operator=(const Codestream&) = delete;

    // Reads the main header and every tile-part header from the source, or from an open box.
    void create(CompressedSource* source);
    void create(InputBox& box);
    void destroy();
    bool exists() const { return m_header != nullptr; }

    // The named values, y before x where a value has both: "Sorigin", "Ssize", "Stiles",
    // "Stile_origin", "Scomponents", "Sdims" (record: component), "Ssigned", "Sprecision";
    // "Clayers", "Ckernels" (0 the 9/7, 1 the 5/3 filter), "Cuse_precincts", "Clevels",
    // "Cprecincts" (record: resolution), "Cblk", "Corder", "Cycc". False for an unknown name,
    // record or field.
    bool get(const char* name, int record, int field, int& value) const;

    void setResilient(bool resilient) { m_resilient = resilient; }
    void setPersistent(bool persistent) { m_persistent = persistent; }
    bool isPersistent() const { return m_persistent; }
    // Decoding reads no further than this many bytes of the codestream; 0 or less: no limit.
    void setMaxBytes(std::int64_t bytes) { m_maxBytes = bytes; }
    // Asked while a decode waits for its share of the memory the decodes share: a status other
    // than 0 ends the wait, and the decode, with DecodeStopped carrying it.
    void setStopCheck(std::function<int()> check) { m_stopCheck = std::move(check); }
    const std::function<int()>& stopCheck() const { return m_stopCheck; }

    // A codestream read whole holds a tile-part, of 14 bytes at the least, for every tile of its
    // grid: reports an error for one whose bytes could not. OpenJPEG keeps about 10 KiB of
    // state for every tile of the grid on every decode, so a few hundred bytes claiming 32 768
    // tiles would cost 320 MiB and half a second a decode. Not for a codestream rebuilt from
    // what a server has sent so far, which may leave out the tiles not yet sent. Throws
    // DecodeClaimUnbacked for one whose largest tile lays out more than the decodes may take in
    // fewer bytes than its packets (refuseUnbackedClaim): told before any view allocates for it.
    void requireRoomForTiles() const;
    // Whether a codestream read whole stops before its data does: a tile-part that claims more
    // bytes than are left, or tiles left without their tile-parts (a file cut short). Not for a
    // codestream rebuilt from what a server has sent so far.
    bool cutShort() const;

    int getNumComponents() const;
    int getBitDepth(int component) const;
    bool getSigned(int component) const;
    // The component's extent at the current number of discarded levels.
    Dims getDims(int component) const;
    // The fewest decomposition levels of any tile-component.
    int getMinDwtLevels() const;

    // What later decodes deliver: these components in this order (empty: all), the finest
    // levels discarded, at most maxLayers quality layers (0: all), and the region on the
    // reference grid (empty: all of it).
    void applyInputRestrictions(std::vector<int> components, int discardLevels, int maxLayers,
                                const Dims& region);
    // A region of a component at the current resolution, on the reference grid.
    Dims mapRegion(int component, const Dims& region) const;

    // For the decoder.
    const CodestreamHeader& header() const { return *m_header; }
    CompressedSource* source() const { return m_source; }
    const std::vector<ByteSegment>& pieces() const { return m_pieces; }
    const std::vector<int>& components() const { return m_components; }
    int discardLevels() const { return m_discardLevels; }
    int maxLayers() const { return m_maxLayers; }
    const Dims& region() const { return m_region; }
    bool isResilient() const { return m_resilient; }
    std::int64_t maxBytes() const { return m_maxBytes; }

private:
    void readHeader();

    CompressedSource* m_source = nullptr;
    std::vector<ByteSegment> m_pieces;
    std::unique_ptr<CodestreamHeader> m_header;
    std::vector<int> m_components;
    int m_discardLevels = 0;
    int m_maxLayers = 0;
    Dims m_region;
    std::int64_t m_maxBytes = 0;
    std::function<int()> m_stopCheck;
    bool m_resilient = false;
    bool m_persistent = false;
};

} // namespace Parvix::jp2kit
