#include "platform/jp2kit/OpjDecoder_internal.h"

#include "platform/jp2kit/CodestreamHeader_internal.h"
#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/DecodeBudget_internal.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/memory/AddressRoom.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::jp2kit {

using syntax::ceilDiv;

// The stream and message callbacks reach their decoder through the user-data pointer. They only
// record: nothing is thrown through OpenJPEG.
struct OpjCallbacks {
    static OPJ_SIZE_T read(void* buffer, OPJ_SIZE_T count, void* user) noexcept {
        auto* self = static_cast<OpjDecoder*>(user);
        std::int64_t want = std::int64_t(std::min<OPJ_SIZE_T>(count, INT_MAX));
        if (self->m_limit >= 0)
            want = std::min(want, self->m_limit - self->m_reader.position());
        if (want <= 0)
            return OPJ_SIZE_T(-1);
        try {
            auto* bytes = static_cast<std::uint8_t*>(buffer);
            const std::int64_t at = self->m_reader.position();
            // Past a cut, the codestream's own bytes give way to the EOC marker.
            const CodestreamCut& cut = self->m_cut;
            const std::int64_t own =
                cut.cuts() ? std::clamp<std::int64_t>(cut.end - at, 0, want) : want;
            int got = own > 0 ? self->m_reader.read(bytes, int(own)) : 0;
            if (got == own && own < want) {
                got = int(want);
                self->m_reader.setPosition(at + want);
            }
            cut.apply(bytes, at, got);
            return got > 0 ? OPJ_SIZE_T(got) : OPJ_SIZE_T(-1);
        } catch (...) {
            return OPJ_SIZE_T(-1);
        }
    }
    static OPJ_OFF_T skip(OPJ_OFF_T count, void* user) noexcept {
        auto* self = static_cast<OpjDecoder*>(user);
        const std::int64_t to = self->m_reader.position() + count;
        if (to < 0)
            return -1;
        self->m_reader.setPosition(to);
        return count;
    }
    static OPJ_BOOL seek(OPJ_OFF_T position, void* user) noexcept {
        auto* self = static_cast<OpjDecoder*>(user);
        if (position < 0 || (self->m_limit >= 0 && position > self->m_limit))
            return OPJ_FALSE;
        self->m_reader.setPosition(position);
        return OPJ_TRUE;
    }
    static void error(const char* text, void* user) noexcept {
        append(static_cast<OpjDecoder*>(user)->m_messages.errors, text);
    }
    static void warning(const char* text, void* user) noexcept {
        append(static_cast<OpjDecoder*>(user)->m_messages.warnings, text);
    }
    static void append(std::string& to, const char* text) noexcept {
        try {
            to += text;
        } catch (...) {
            // A message that cannot be kept is lost; the call's result still tells.
        }
    }
};

namespace {

constexpr OPJ_SIZE_T kStreamChunk = 64 * 1024;

} // namespace

OpjDecoder::OpjDecoder(const Codestream& codestream)
    : m_codestream(codestream), m_snapshot(codestream.source()->snapshot()),
      m_reader(m_snapshot ? m_snapshot.get() : codestream.source(), codestream.pieces()) {
    const std::int64_t length = m_reader.lengthNow();
    const std::int64_t cut = codestream.maxBytes();
    m_limit = cut > 0 && (length < 0 || cut < length) ? cut : length;
}

OpjDecoder::~OpjDecoder() = default;

namespace {

// Whether OpenJPEG's errors say an allocation failed ("Not enough memory ...", "Cannot allocate
// ...", "Memory allocation failure ..."): the memory ran out, the codestream may be sound.
bool speaksOfMemory(const std::string& errors) {
    std::string lower(errors.size(), ' ');
    std::transform(errors.begin(), errors.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower.find("memory") != std::string::npos || lower.find("allocat") != std::string::npos;
}

// Whether OpenJPEG says a tile's data "exceeds system limits": too large to address, or an
// allocation of it that failed.
bool speaksOfLimits(const std::string& errors) {
    return errors.find("exceeds system limits") != std::string::npos;
}

// Whether OpenJPEG's errors say no more than that a decode failed ("Failed to decode.", "Failed
// to decode tile 1/1", "Error decoding component 0."): all it says when a step of its tile decode
// gave up without words of its own, as an allocation there does.
bool saysOnlyThatItFailed(const std::string& errors) {
    bool said = false;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos)
            end = errors.size();
        const std::string_view line(errors.data() + start, end - start);
        if (!line.empty()) {
            if (!line.starts_with("Failed to decode") &&
                !line.starts_with("Error decoding component"))
                return false;
            said = true;
        }
        start = end + 1;
    }
    return said;
}

} // namespace

void OpjDecoder::settle(bool succeeded, const char* what) {
    Messages said = std::move(m_messages);
    m_messages = Messages();
    if (!said.warnings.empty())
        reportWarning(said.warnings);
    if (succeeded)
        return;
    // OpenJPEG tells of damaged data in words, but its worker threads give up on an allocation
    // without one, a failed allocation in its tile decode leaves only "Failed to decode", and a
    // tile's samples that cannot be allocated read as a tile beyond the system's limits: such a
    // failure where the decode's memory cannot be had now is memory's.
    // Twice the decode's memory: by now OpenJPEG has freed what it laid out, so a decode that
    // fell short by less than that would find room for the decode once over.
    const bool unsaid =
        said.errors.empty() || speaksOfLimits(said.errors) || saysOnlyThatItFailed(said.errors);
    if (speaksOfMemory(said.errors) ||
        (unsaid && !platform::addressRoomFor(2.0 * double(m_share.bytes()))))
        throw std::bad_alloc();
    reportError(said.errors.empty() ? std::string(what) : said.errors);
}

namespace {

// The restricted components, each once, in increasing order.
std::vector<int> restrictedComponents(const Codestream& codestream) {
    std::vector<int> wanted = codestream.components();
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

} // namespace

bool OpjDecoder::skipsNoPacket(const Dims& area) const {
    const Codestream& c = m_codestream;
    const SizInfo& siz = c.header().siz;
    const int count = c.getNumComponents();
    const std::vector<int> wanted = restrictedComponents(c);
    return c.discardLevels() == 0 &&
           (c.maxLayers() == 0 || c.maxLayers() >= c.header().cod.layers) &&
           (wanted.empty() || int(wanted.size()) == count) &&
           area == Dims{siz.x0, siz.y0, std::int64_t(siz.width) - siz.x0,
                        std::int64_t(siz.height) - siz.y0};
}

void OpjDecoder::open(const Dims& area) {
    m_codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
    m_stream.reset(opj_stream_create(kStreamChunk, OPJ_TRUE));
    // OpenJPEG makes neither short of anything but memory.
    if (!m_codec || !m_stream)
        throw std::bad_alloc();
    opj_set_error_handler(m_codec.get(), &OpjCallbacks::error, this);
    opj_set_warning_handler(m_codec.get(), &OpjCallbacks::warning, this);
    opj_set_info_handler(m_codec.get(), nullptr, nullptr);
    opj_stream_set_user_data(m_stream.get(), this, nullptr);
    // Resilient, the decoder reads a codestream that runs past its bytes as far as it is whole,
    // and OpenJPEG is never told to go on past a length that claims more than is there.
    if (m_limit >= 0 && m_codestream.isResilient()) {
        m_cut = findWholePart(m_reader, m_limit, skipsNoPacket(area));
        if (m_cut.cuts())
            m_limit = m_cut.length();
    }
    if (m_limit >= 0)
        opj_stream_set_user_data_length(m_stream.get(), OPJ_UINT64(m_limit));
    opj_stream_set_read_function(m_stream.get(), &OpjCallbacks::read);
    opj_stream_set_skip_function(m_stream.get(), &OpjCallbacks::skip);
    opj_stream_set_seek_function(m_stream.get(), &OpjCallbacks::seek);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_layer = OPJ_UINT32(m_codestream.maxLayers());
    bool ok = opj_setup_decoder(m_codec.get(), &parameters) != 0;
    // No pool: the code-blocks are decoded on the calling thread. A pool of one worker hands
    // each code-block over and waits for it, which costs more than it brings.
    ok = ok && opj_codec_set_threads(m_codec.get(), 0) != 0;
    ok = ok && opj_decoder_set_strict_mode(m_codec.get(), m_cut.strict() ? 1 : 0);
    opj_image_t* image = nullptr;
    ok = ok && opj_read_header(m_stream.get(), m_codec.get(), &image) != 0;
    m_image.reset(image);
    settle(ok && image != nullptr, "the codestream's header could not be read");

    ok = opj_set_decoded_resolution_factor(m_codec.get(), OPJ_UINT32(m_codestream.discardLevels()));
    settle(ok, "the levels could not be discarded");

    // Components picked out skip the inverse colour transform: with one in use, decode all and
    // pick from the transformed result.
    const int count = m_codestream.getNumComponents();
    const std::vector<int> wanted = restrictedComponents(m_codestream);
    const bool colourTransform =
        m_codestream.header().cod.colourTransform == 1 &&
        std::any_of(wanted.begin(), wanted.end(), [](int c) { return c < 3; });
    m_decodedIndex.assign(std::size_t(count), -1);
    m_reusable = false;
    if (wanted.empty() || colourTransform || int(wanted.size()) == count) {
        // Another area through a codec that decodes leniently may skip packets.
        m_reusable = m_cut.strict() && std::uint64_t(m_codestream.header().siz.tilesAcross()) *
                                               m_codestream.header().siz.tilesDown() ==
                                           1;
        for (int c = 0; c < count; ++c)
            m_decodedIndex[std::size_t(c)] = c;
    } else {
        std::vector<OPJ_UINT32> list(wanted.begin(), wanted.end());
        for (std::size_t i = 0; i < wanted.size(); ++i)
            m_decodedIndex[std::size_t(wanted[i])] = int(i);
        ok = opj_set_decoded_components(m_codec.get(), OPJ_UINT32(list.size()), list.data(),
                                        OPJ_FALSE);
        settle(ok, "the components could not be chosen");
    }
}

bool OpjDecoder::readsNoCodedData(const Dims& area) {
    return m_limit >= 0 && holdsNoCodedData(m_reader, m_limit, skipsNoPacket(area));
}

const opj_image_t& OpjDecoder::decodeNothing(const Dims& area) {
    const SizInfo& siz = m_codestream.header().siz;
    const int discard = m_codestream.discardLevels();
    const std::int64_t f = std::int64_t(1) << discard;
    std::vector<opj_image_cmptparm_t> parameters(siz.components.size());
    for (std::size_t c = 0; c < parameters.size(); ++c) {
        const SizInfo::Component& k = siz.components[c];
        const std::int64_t x0 = ceilDiv(area.x, k.dx), x1 = ceilDiv(area.x + area.width, k.dx);
        const std::int64_t y0 = ceilDiv(area.y, k.dy), y1 = ceilDiv(area.y + area.height, k.dy);
        opj_image_cmptparm_t& p = parameters[c];
        p = {};
        p.dx = OPJ_UINT32(k.dx);
        p.dy = OPJ_UINT32(k.dy);
        p.x0 = OPJ_UINT32(x0);
        p.y0 = OPJ_UINT32(y0);
        p.w = OPJ_UINT32(ceilDiv(x1, f) - ceilDiv(x0, f));
        p.h = OPJ_UINT32(ceilDiv(y1, f) - ceilDiv(y0, f));
        p.prec = OPJ_UINT32(k.depth);
        p.sgnd = k.isSigned ? 1 : 0;
    }
    m_image.reset(opj_image_tile_create(OPJ_UINT32(parameters.size()), parameters.data(),
                                        OPJ_CLRSPC_UNKNOWN));
    if (!m_image)
        throw std::bad_alloc();
    for (OPJ_UINT32 i = 0; i < m_image->numcomps; ++i) {
        opj_image_comp_t& comp = m_image->comps[i];
        comp.factor = OPJ_UINT32(discard);
        const std::size_t count = std::size_t(comp.w) * comp.h;
        comp.data = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
        if (!comp.data)
            throw std::bad_alloc();
        // Every coefficient zero: the samples are what the level shift makes of zero.
        std::fill_n(comp.data, count, comp.sgnd ? 0 : OPJ_INT32(1) << (comp.prec - 1));
    }
    m_decodedIndex.resize(parameters.size());
    for (std::size_t c = 0; c < parameters.size(); ++c)
        m_decodedIndex[c] = int(c);
    m_reusable = true;
    return *m_image;
}

void OpjDecoder::takeShare(const Dims& area) {
    if (!m_tileParts)
        m_tileParts = m_limit >= 0 ? tilePartBytes(m_reader, m_limit) : TilePartBytes();
    const DecodeEstimate estimate =
        estimateDecode(m_codestream.header(), area, m_codestream.discardLevels());
    // OpenJPEG reads a tile's tile-parts whole into one buffer before it decodes the tile.
    const double bytes = estimate.bytes + double(m_tileParts->largest());
    if (bytes <= double(m_share.bytes()))
        return;
    // What OpenJPEG laid out goes with the share it was counted in before a larger share is
    // waited for.
    m_image.reset();
    m_stream.reset();
    m_codec.reset();
    m_share = DecodeShare();
    // A decode more memory would allow only to show nothing.
    if (m_limit >= 0)
        refuseUnbackedClaim(estimate, bytes, *m_tileParts);
    m_share = DecodeShare::take(bytes, m_codestream.stopCheck());
}

const opj_image_t& OpjDecoder::decode(const Dims& area) {
    if (!m_codec && !m_nothing)
        m_nothing = readsNoCodedData(area);
    // Packets that hold nothing decode to nothing, whatever OpenJPEG would lay out for them.
    if (*m_nothing)
        return decodeNothing(area);
    takeShare(area);
    if (!m_codec)
        open(area);
    if (area.x < 0 || area.y < 0 || area.x + area.width > INT_MAX || area.y + area.height > INT_MAX)
        reportError("a decode area beyond what OpenJPEG can address");
    bool ok =
        opj_set_decode_area(m_codec.get(), m_image.get(), OPJ_INT32(area.x), OPJ_INT32(area.y),
                            OPJ_INT32(area.x + area.width), OPJ_INT32(area.y + area.height));
    settle(ok, "the decode area was refused");
    ok = opj_decode(m_codec.get(), m_stream.get(), m_image.get());
    settle(ok, "the codestream could not be decoded");
    for (OPJ_UINT32 i = 0; i < m_image->numcomps; ++i)
        if (m_image->comps[i].data == nullptr)
            reportError("OpenJPEG decoded no samples for a component");
    return *m_image;
}

} // namespace Parvix::jp2kit
