/*
 * Tracks which parts of a requested window a JPIP server has served and, when a reply falls short,
 * picks the next piece to ask for. servedWindow turns a reply's frame, offset and size headers
 * into a window. The constructor seeds the parts left with the window clamped to its frame. After
 * each reply, ended maps the served region into the window's frame and cuts it out of each
 * rectangle still left, and request() then names the first rectangle remaining.
 */
#include "platform/jp2kit/JpipWindowCover_internal.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace Parvix::jp2kit {
namespace {

// No codestream coordinate is larger.
constexpr std::int64_t kLargest = std::int64_t(1) << 32;

// Accepts "x,y" with spaces only at either end; from_chars skips none, so "3, 4" fails, and a
// negative value or one over 2^32 fails too.
bool pairOf(std::string_view text, std::int64_t& x, std::int64_t& y) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    const char* end = text.data() + text.size();
    const auto [afterX, errorX] = std::from_chars(text.data(), end, x);
    if (errorX != std::errc() || afterX == end || *afterX != ',')
        return false;
    const auto [afterY, errorY] = std::from_chars(afterX + 1, end, y);
    return errorY == std::errc() && afterY == end && x >= 0 && y >= 0 && x <= kLargest &&
           y <= kLargest;
}

// `v` of a frame `from` long, in a frame `to` long (to <= from): rounded up, or down.
std::int64_t rescaled(std::int64_t v, std::int64_t from, std::int64_t to, bool up) {
    if (from == to)
        return v;
    // 128 bits hold v * to without overflow; `from` must not be 0, which servedWindow ensures by
    // rejecting an empty frame.
    const unsigned __int128 product = static_cast<unsigned __int128>(v) * std::uint64_t(to);
    const std::uint64_t q = std::uint64_t(product / std::uint64_t(from));
    return std::int64_t(q) + (up && product % std::uint64_t(from) != 0 ? 1 : 0);
}

} // namespace

std::optional<JpipWindow> servedWindow(const JpipWindow& asked,
                                       const std::optional<std::string>& frame,
                                       const std::optional<std::string>& offset,
                                       const std::optional<std::string>& size) {
    JpipWindow served = asked;
    // Each header sent replaces its pair in the asked window; a zero frame fails even when it
    // comes from the asked window.
    if ((frame && !pairOf(*frame, served.fullWidth, served.fullHeight)) ||
        (offset && !pairOf(*offset, served.x, served.y)) ||
        (size && !pairOf(*size, served.width, served.height)) || served.fullWidth == 0 ||
        served.fullHeight == 0)
        return std::nullopt;
    return served;
}

JpipWindowCover::JpipWindowCover(const JpipWindow& window) : m_window(window), m_request(window) {
    const Rect asked{std::clamp<std::int64_t>(window.x, 0, window.fullWidth),
                     std::clamp<std::int64_t>(window.y, 0, window.fullHeight),
                     std::clamp<std::int64_t>(window.x + window.width, 0, window.fullWidth),
                     std::clamp<std::int64_t>(window.y + window.height, 0, window.fullHeight)};
    // A window that is empty or lies outside its frame leaves nothing to serve, so ended reports
    // whole at once.
    if (!asked.empty())
        m_left.push_back(asked);
}

JpipWindowCover::Next JpipWindowCover::ended(const JpipWindow& served) {
    if (m_left.empty())
        return Next::whole;
    // A coarser resolution than asked: no piece of the window will bring its detail.
    if (served.fullWidth < m_window.fullWidth || served.fullHeight < m_window.fullHeight)
        return Next::cutShort;
    // Only what the served region holds whole counts, in the window's frame.
    const auto along = [](std::int64_t from, std::int64_t length, std::int64_t frame,
                          std::int64_t to, std::int64_t& lo, std::int64_t& hi) {
        // The start is rounded up and the end down, so a sample covered only in part is still
        // left: served x 3 and width 10 in a frame of 400 map to [2, 6) in a frame of 200.
        lo = rescaled(std::clamp<std::int64_t>(from, 0, frame), frame, to, true);
        hi = rescaled(std::clamp<std::int64_t>(from + length, 0, frame), frame, to, false);
    };
    Rect covered;
    along(served.x, served.width, served.fullWidth, m_window.fullWidth, covered.x0, covered.x1);
    along(served.y, served.height, served.fullHeight, m_window.fullHeight, covered.y0, covered.y1);
    bool progressed = false;
    std::vector<Rect> left;
    for (const Rect& r : m_left) {
        const Rect cut{std::max(r.x0, covered.x0), std::max(r.y0, covered.y0),
                       std::min(r.x1, covered.x1), std::min(r.y1, covered.y1)};
        if (cut.empty()) {
            left.push_back(r);
            continue;
        }
        progressed = true;
        // The rest of r around the cut: the rows above and below at full width, and the parts to
        // the left and right of the cut within its rows; the four never overlap.
        for (const Rect& piece :
             {Rect{r.x0, r.y0, r.x1, cut.y0}, Rect{r.x0, cut.y0, cut.x0, cut.y1},
              Rect{cut.x1, cut.y0, r.x1, cut.y1}, Rect{r.x0, cut.y1, r.x1, r.y1}})
            if (!piece.empty())
                left.push_back(piece);
    }
    m_left = std::move(left);
    if (m_left.empty())
        return Next::whole;
    // Pieces are counted only when a reply brought something new.
    if (!progressed || ++m_pieces >= kMostPieces)
        return Next::cutShort;
    const Rect& next = m_left.front();
    // The request keeps the window's frame; only its region changes.
    m_request.x = next.x0;
    m_request.y = next.y0;
    m_request.width = next.x1 - next.x0;
    m_request.height = next.y1 - next.y0;
    return Next::more;
}

} // namespace Parvix::jp2kit
