/*
 * Picks between the full and the partial position table. It parses a model name, estimates the
 * full table's bytes with saturating arithmetic, and resolves the default model against a
 * threshold, allowing partial only for one kind of planeset.
 */
#include "wavix/wx3/WX3MemoryModel.h"

#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <cstring>
#include <limits>

namespace Parvix {
namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();
// 2^64, exact in a double: every double below it converts to a u64.
constexpr double kTwoTo64 = 18446744073709551616.0;

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // __builtin_mul_overflow reports whether the exact product fits; when it does not, the largest
    // u64 stands for the product.
    return __builtin_mul_overflow(a, b, &product) ? kMaxBytes : product;
}

} // namespace

int wx3MemoryModelNamed(const char* value, int given) {
    if (value == nullptr)
        return given;
    // Only prefixes are compared, so "partial" and "fullest" both match and anything after the
    // prefix is ignored.
    if (std::strncmp(value, "partia", 6) == 0)
        return kWX3MemoryModelPartial;
    if (std::strncmp(value, "full", 4) == 0)
        return kWX3MemoryModelFull;
    if (std::strncmp(value, "default", 7) == 0)
        return kWX3MemoryModelDefault;
    return given;
}

std::uint64_t wx3FullModelEstimate(std::uint8_t planeCount, std::uint64_t totalSubblocks,
                                   std::uint16_t bandCount, std::uint64_t recordCount) {
    const std::uint64_t entries = saturatingProduct(
        saturatingProduct(8u * std::uint64_t(planeCount), totalSubblocks), bandCount);
    // For example, 2 planes, 1000 subblocks and 3 bands give 48000 entry bytes; 300 records add
    // 3.4 * 300 / 3 = 340, and the result is 48340 + 11814 = 60154.
    const double sum = double(entries) + 3.4 * double(recordCount) / double(bandCount);
    // Also catches the NaN and infinity of an image without bands.
    if (!(sum < kTwoTo64))
        return kMaxBytes;
    const std::uint64_t truncated = std::uint64_t(sum);
    // The constant is added only when it cannot overflow; otherwise the estimate saturates.
    return truncated > kMaxBytes - 11814 ? kMaxBytes : truncated + 11814;
}

int chooseWX3MemoryModel(int model, std::uint64_t estimate, std::uint8_t orderingKind,
                         std::uint8_t layout, std::uint8_t version1) {
    if (model == kWX3MemoryModelDefault)
        model = estimate >= kWX3PartialModelBytes ? kWX3MemoryModelPartial : kWX3MemoryModelFull;
    // The check applies to a partial model named outright as well as to one resolved from the
    // default.
    if (model == kWX3MemoryModelPartial &&
        !(orderingKind == kOrderingPipe && layout == kLayoutDataFirst && version1 == 0))
        model = kWX3MemoryModelFull;
    return model;
}

} // namespace Parvix
