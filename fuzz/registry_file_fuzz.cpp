// Any bytes as a registry hive file: parsed, or refused with win32::BadDb and nothing else. A
// parsed hive written out parses again into the same text, which is never longer than the input
// and the final line break it may lack, so that rewriting a hostile file cannot make it grow.
#include "platform/registry/HiveFile_internal.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace Parvix::platform;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    registry::detail::Key root;
    const long status = registry::detail::parseHive(text, root);
    require(status == 0 || status == win32::BadDb);
    if (status != 0)
        return 0;
    const std::string written = registry::detail::formatHive(root);
    require(written.size() <= size + 1);
    registry::detail::Key again;
    require(registry::detail::parseHive(written, again) == 0);
    require(registry::detail::formatHive(again) == written);
    return 0;
}
