/*
 * Turns a Pipe's 32-bit rows into strips of each output's sample type. create checks the types and
 * builds the pipe. setUp allocates one scene-wide row per component and runs the pipe one row
 * ahead. produceRows then fills strips from the top, writing each row through the buffer's row and
 * sample strides. A failure is kept in m_failure and returned by every later setUp or produceRows.
 */
#include "wavix/wavelet/PipelinedWaveletDecoder.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXClaimedRange.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Parvix {

namespace {

bool convertible(PXSampleType type) {
    return type >= PXSampleTypeUInt8 && type <= PXSampleTypeFloat32;
}

// The header's range, narrowed to what the type holds: a wider header range would wrap. One that
// leaves the type no two values (inverted, beyond the type, a single value) would make every
// sample one value: the type's range serves instead.
template <class T>
void bounds(PXSampleType type, std::int32_t minimum, std::int32_t maximum, std::int64_t& lo,
            std::int64_t& hi) {
    double low = minimum;
    double high = maximum;
    if (!narrowClaimedRange(type, low, high)) {
        low = double(std::numeric_limits<T>::min());
        high = double(std::numeric_limits<T>::max());
    }
    lo = std::int64_t(low);
    hi = std::int64_t(high);
}

template <class T>
void storeClamped(PXSampleType type, const std::int32_t* src, std::int64_t count, std::byte* dst,
                  std::ptrdiff_t stride, std::int32_t minimum, std::int32_t maximum) {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    // The bounds are worked out once per call, that is once per row and component.
    bounds<T>(type, minimum, maximum, lo, hi);
    for (std::int64_t x = 0; x < count; ++x, dst += stride) {
        // Clamping in 64 bits keeps a sample within lo..hi before the cast. With the type's own
        // range, 300 written as uint8 gives 255 and -5 gives 0.
        const std::int64_t v = std::min<std::int64_t>(std::max<std::int64_t>(src[x], lo), hi);
        const auto t = static_cast<T>(v);
        // memcpy writes through a byte pointer that the sample stride may leave unaligned for T.
        std::memcpy(dst, &t, sizeof t);
    }
}

} // namespace

PipelinedWaveletDecoder::PipelinedWaveletDecoder(Key, const Scene& scene,
                                                 std::unique_ptr<Pipe> pipe)
    : m_scene(scene), m_pipe(std::move(pipe)), m_nextRow(scene.rect.y0) {}

PipelinedWaveletDecoder::~PipelinedWaveletDecoder() = default;

int PipelinedWaveletDecoder::create(const Scene& scene, BandLineSource& source,
                                    std::unique_ptr<PipelinedWaveletDecoder>& out) {
    // out is cleared first, so a failure leaves no decoder.
    out.reset();
    if (!std::all_of(scene.outputs.begin(), scene.outputs.end(),
                     [](const WaveletOutput& o) { return convertible(o.type); }))
        return Status::WX3NotFound;
    // The count is capped at the int maximum, the type the pipe takes.
    const int components = static_cast<int>(std::min<std::size_t>(
        scene.outputs.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    std::unique_ptr<Pipe> pipe;
    // A positive step count builds multi-level synthesis; otherwise resolution 0 alone is used.
    const int status =
        scene.steps > 0
            ? Pipe::createMultiLevel(scene.rect, scene.steps, scene.skipped, scene.width,
                                     scene.height, components, source, pipe)
            : Pipe::createSingleLevel(scene.rect, scene.skipped, scene.width, scene.height,
                                      components, source, pipe);
    if (status != Status::Ok)
        return status;
    return statusOfVoid(
        [&] { out = std::make_unique<PipelinedWaveletDecoder>(Key(), scene, std::move(pipe)); },
        Status::WX3NoMemory);
}

int PipelinedWaveletDecoder::setUp(int stripHeight, std::int32_t minimum, std::int32_t maximum) {
    if (m_failure != Status::Ok)
        return m_failure;
    if (!m_pipe)
        return Status::WX3NotFound;
    m_stripHeight = stripHeight;
    m_minimum = minimum;
    m_maximum = maximum;
    int status = statusOfVoid(
        [&] {
            // There is one scene-wide row per component, and the pointer list is rebuilt after
            // because it points into these vectors.
            m_rows.assign(
                m_scene.outputs.size(),
                std::vector<std::int32_t>(static_cast<std::size_t>(m_scene.rect.width())));
            m_rowPointers.clear();
            for (auto& row : m_rows)
                m_rowPointers.push_back(row.data());
        },
        Status::WX3NoMemory);
    // The first row is made here, so the first row of the first strip is already waiting.
    if (status == Status::Ok)
        status = m_pipe->run(m_rowPointers.data());
    m_rowReady = status == Status::Ok;
    m_failure = status;
    return status;
}

int PipelinedWaveletDecoder::produceRows(const IntRect& strip, const WaveletStrip& buffer) {
    if (m_failure != Status::Ok)
        return m_failure;
    // A strip must cover exactly the scene's columns and start where the last one ended. For a
    // scene from y0 10 to y1 30, strips 10..18, 18..26 and 26..30 are accepted, and any other
    // start is refused.
    if (!m_pipe || strip.x0 != m_scene.rect.x0 || strip.x1 != m_scene.rect.x1 ||
        strip.y0 != m_nextRow || strip.y1 > m_scene.rect.y1 || strip.isEmpty())
        return Status::WX3NotFound;
    for (std::int64_t y = 0; y < strip.height(); ++y) {
        if (!m_rowReady) {
            if (int status = m_pipe->run(m_rowPointers.data()); status != Status::Ok) {
                m_failure = status;
                // A failure frees the pipe and buffers, and m_failure answers every later call.
                release();
                return status;
            }
        }
        convertRows(buffer, y);
        m_rowReady = false;
        ++m_nextRow;
    }
    return Status::Ok;
}

int PipelinedWaveletDecoder::release() {
    // After release, produceRows answers WX3NotFound unless an earlier failure is recorded.
    m_pipe.reset();
    m_rows.clear();
    m_rowPointers.clear();
    m_rowReady = false;
    return Status::Ok;
}

void PipelinedWaveletDecoder::convertRows(const WaveletStrip& buffer, std::int64_t stripRow) const {
    const std::int64_t width = m_scene.rect.width();
    for (std::size_t c = 0; c < m_scene.outputs.size(); ++c) {
        const WaveletOutput& output = m_scene.outputs[c];
        const std::int32_t* src = m_rows[c].data();
        // Rows lie rowStride bytes apart and samples sampleStride apart, so planar and interleaved
        // buffers go through the same code.
        std::byte* dst = buffer.components[c] + stripRow * buffer.rowStride;
        const std::ptrdiff_t stride = buffer.sampleStride;
        switch (output.type) {
        case PXSampleTypeUInt8:
            storeClamped<std::uint8_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        case PXSampleTypeSInt8:
            storeClamped<std::int8_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        case PXSampleTypeUInt16:
            storeClamped<std::uint16_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        case PXSampleTypeSInt16:
            storeClamped<std::int16_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        case PXSampleTypeUInt32:
            storeClamped<std::uint32_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        case PXSampleTypeSInt32:
            storeClamped<std::int32_t>(output.type, src, width, dst, stride, m_minimum, m_maximum);
            break;
        default:
            // Floats carry the band's scale and offset and are not clamped.
            for (std::int64_t x = 0; x < width; ++x, dst += stride) {
                // For example, sample 100 with scale 0.5 and offset 10 is written as 60.
                const float v = static_cast<float>(src[x]) * output.scale + output.offset;
                std::memcpy(dst, &v, sizeof v);
            }
            break;
        }
    }
}

} // namespace Parvix
