#include "formats/writers/WriterOutput.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include <algorithm>

namespace Parvix {
namespace {

// Far below the 4 GiB a call can move, so a partial piece is never mistaken for a whole one.
constexpr std::uint64_t kPieceBytes = std::uint64_t(1) << 30;

} // namespace

bool writeWhole(PXIOStreamInf& stream, const void* data, std::uint64_t count) noexcept {
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const auto piece = std::uint32_t(std::min(count, kPieceBytes));
        if (stream.write(in, piece) != piece)
            return false;
        in += piece;
        count -= piece;
    }
    return true;
}

bool writeWholeTo(void* stream, const std::uint8_t* data, std::size_t count) noexcept {
    return writeWhole(*static_cast<PXIOStreamInf*>(stream), data, count);
}

int outputFailure(PXIOStreamInf& stream) {
    const int error = stream.lastError();
    return error != Status::Ok ? error : Status::Failure;
}

} // namespace Parvix
