/*
 * Implements the test printer declared in the header. Each PrintDevice call goes through record,
 * which logs the call and answers false when its kind matches Options::failing; the real work runs
 * only after a true answer. startPage opens a fresh cairo recording surface plus a context on it,
 * drawImage paints into that context, and endPage and abort drop the context. pagePixels replays
 * one kept page onto white paper so tests can read its pixels.
 */
#include "platform/ui/RecordingPrintDevice.h"

#include <utility>

namespace Parvix::platform::ui {

bool RecordingPrintDevice::record(Entry entry) {
    // Comparing with an empty optional always gives true, so no call fails unless `failing` is
    // set; once it is, every call of that kind answers false.
    entry.answer = entry.call != m_options.failing;
    // Failed calls are logged too, so a test sees the attempt as well as its answer.
    m_log.push_back(entry);
    return entry.answer;
}

std::vector<RecordingPrintDevice::Call> RecordingPrintDevice::calls() const {
    std::vector<Call> out;
    for (const Entry& entry : m_log) {
        out.push_back(entry.call);
    }
    return out;
}

bool RecordingPrintDevice::runDialog() {
    // Reset first, so a dialog made to fail never reports a cancel left over from an earlier run.
    m_cancelled = false;
    if (!record(Call::Dialog))
        return false;
    // Only a dialog that was itself answered, with dialogAnswer false, counts as cancelled.
    m_cancelled = !m_options.dialogAnswer;
    return m_options.dialogAnswer;
}

bool RecordingPrintDevice::startDocument(const std::string& name) {
    Entry entry;
    entry.call = Call::StartDocument;
    entry.name = name;
    return record(std::move(entry));
}

bool RecordingPrintDevice::startPage() {
    if (!record(Call::StartPage)) {
        return false;
    }
    const cairo_rectangle_t extents{0, 0, double(m_options.page.width),
                                    double(m_options.page.height)};
    // The surface stays in m_pages for the life of the device, so pageCount counts every page
    // whose StartPage succeeded, even one whose endPage later failed.
    m_pages.emplace_back(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    // Replacing m_cr releases the previous page's context, if one was still open.
    m_cr.reset(cairo_create(m_pages.back().get()));
    // cairo_create hands back a context even on failure; an error shows only in its status.
    return cairo_status(m_cr.get()) == CAIRO_STATUS_SUCCESS;
}

bool RecordingPrintDevice::drawImage(Point at, const Picture& picture) {
    Entry entry;
    entry.call = Call::DrawImage;
    entry.at = at;
    entry.size = {picture.width, picture.height};
    entry.bands = picture.bands;
    // Short-circuits: a failing DrawImage, or one made with no open page (after endPage or abort),
    // is logged but paints nothing.
    return record(std::move(entry)) && m_cr && paintPicture(m_cr.get(), at, picture);
}

bool RecordingPrintDevice::endPage() {
    // The context goes before recording, so even a failing EndPage leaves no page open for
    // drawing.
    m_cr.reset();
    return record(Call::EndPage);
}

bool RecordingPrintDevice::finish() {
    // Only finish sets m_sent; a failing finish leaves the pages unsent.
    m_sent = record(Call::Finish);
    return m_sent;
}

void RecordingPrintDevice::abort() {
    m_cr.reset();
    record(Call::Abort);
}

std::vector<std::uint32_t> RecordingPrintDevice::pagePixels(int index) const {
    const Size page = m_options.page;
    SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height));
    {
        CairoPtr cr(cairo_create(image.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // Composites the recorded page over the white fill at the origin; at() throws
        // std::out_of_range for an index outside the kept pages.
        cairo_set_source_surface(cr.get(), m_pages.at(static_cast<std::size_t>(index)).get(), 0, 0);
        cairo_paint(cr.get());
    }
    // Flush before reading the raw bytes, so all drawing has reached the image memory.
    cairo_surface_flush(image.get());
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height));
    for (int y = 0; y < page.height; ++y) {
        // Rows are addressed by stride, which can be wider than width times 4 bytes.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < page.width; ++x) {
            // RGB24 keeps each pixel in a 32-bit word whose top 8 bits are unused; the mask leaves
            // 0xRRGGBB.
            out.push_back(row[x] & 0xFFFFFFu);
        }
    }
    return out;
}

} // namespace Parvix::platform::ui
