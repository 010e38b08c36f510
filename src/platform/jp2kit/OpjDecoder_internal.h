#pragma once

#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/CodestreamCut_internal.h"
#include "platform/jp2kit/DecodeBudget_internal.h"
#include "platform/jp2kit/SegmentReader.h"

#include <openjpeg.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::jp2kit {

// One OpenJPEG codec over a fresh stream of a codestream, with the codestream's restrictions.
// OpenJPEG may decode several areas through one codec only when the image is a single tile;
// otherwise a decoder serves one area.
class OpjDecoder {
public:
    explicit OpjDecoder(const Codestream& codestream);
    ~OpjDecoder();
    OpjDecoder(const OpjDecoder&) = delete;
    OpjDecoder& operator=(const OpjDecoder&) = delete;

    // Decodes an area of the reference grid (already within the image); kit errors throw.
    const opj_image_t& decode(const Dims& area);
    // Whether another area may be decoded through this decoder: only for an image of one tile,
    // and only with every component decoded (OpenJPEG 2.5 fails a second area once components
    // are picked out). Known after the first decode.
    bool reusable() const { return m_reusable; }
    // The index in the decoded image of a codestream component.
    int decodedIndex(int component) const { return m_decodedIndex[std::size_t(component)]; }

    // What OpenJPEG said during one call, gathered for that call only.
    struct Messages {
        std::string errors;
        std::string warnings;
    };

private:
    struct CodecDeleter {
        void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
    };
    struct StreamDeleter {
        void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
    };
    struct ImageDeleter {
        void operator()(opj_image_t* image) const { opj_image_destroy(image); }
    };

    void open(const Dims& area);
    // Whether every packet a decode of the area reads is empty: then the image is known without
    // OpenJPEG, however much it would lay out for the tile.
    bool readsNoCodedData(const Dims& area);
    // The image of an area all of whose packets are empty.
    const opj_image_t& decodeNothing(const Dims& area);
    // Whether a decode of the area reads every packet of the codestream: all of it, at every
    // level, layer and component.
    bool skipsNoPacket(const Dims& area) const;
    // Hands on what the call gathered; throws when it failed: std::bad_alloc where OpenJPEG
    // said it ran out of memory.
    void settle(bool succeeded, const char* what);
    // Takes the memory a decode of the area needs from what the decodes share.
    void takeShare(const Dims& area);

    const Codestream& m_codestream;
    // What this decoder reads when the codestream's source changes while it is read.
    std::shared_ptr<CompressedSource> m_snapshot;
    SegmentReader m_reader;
    std::int64_t m_limit = -1;
    CodestreamCut m_cut;
    Messages m_messages;
    // Known at the first decode.
    std::optional<bool> m_nothing;
    std::optional<TilePartBytes> m_tileParts;
    // Goes after what it counts.
    DecodeShare m_share;
    std::unique_ptr<opj_codec_t, CodecDeleter> m_codec;
    std::unique_ptr<opj_stream_t, StreamDeleter> m_stream;
    std::unique_ptr<opj_image_t, ImageDeleter> m_image;
    std::vector<int> m_decodedIndex;
    bool m_reusable = false;

    friend struct OpjCallbacks;
};

} // namespace Parvix::jp2kit
