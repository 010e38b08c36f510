#pragma once

#include "platform/jp2kit/JpipClient.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::jp2kit {

// The window a reply serves: the one asked for, with what the reply's JPIP-fsiz, JPIP-roff and
// JPIP-rsiz headers say the server made of it ("x,y" each; null: the header was not sent). None
// when a header is not two numbers of 0 to 2^32, or the frame is empty: no server means that.
std::optional<JpipWindow> servedWindow(const JpipWindow& asked,
                                       const std::optional<std::string>& frame,
                                       const std::optional<std::string>& offset,
                                       const std::optional<std::string>& size);

// What the replies to a window have served of it. A server may answer a smaller region than
// asked, or a coarser resolution: the rest is asked for in later requests, one piece at a time,
// until the window is covered, or a reply covers nothing new of it (or more pieces were asked
// than a window is cut into by any plausible server), after which the window ends short.
class JpipWindowCover {
public:
    enum class Next {
        whole,    // every part of the window has been served
        more,     // request() is the next piece to ask for
        cutShort, // the server does not send the rest
    };
    static constexpr std::size_t kMostPieces = 256;

    explicit JpipWindowCover(const JpipWindow& window);
    // What the next request asks for: the window itself first, then each piece left.
    const JpipWindow& request() const { return m_request; }
    // The server ended its reply to request() (the window done, or nothing new), having served
    // `served`.
    Next ended(const JpipWindow& served);

private:
    struct Rect {
        std::int64_t x0 = 0;
        std::int64_t y0 = 0;
        std::int64_t x1 = 0;
        std::int64_t y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };

    JpipWindow m_window;
    JpipWindow m_request;
    // The parts of the window not yet served, apart from one another, in the window's frame.
    std::vector<Rect> m_left;
    std::size_t m_pieces = 0;
};

} // namespace Parvix::jp2kit
