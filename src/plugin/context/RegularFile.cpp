/*
 * Checks with stat, which follows links, whether a path names an existing non-regular file; a path
 * that cannot be converted or stat'ed counts as not.
 */
#include "plugin/context/RegularFile.h"

#include "support/path/PXFileSystem.h"

#include <sys/stat.h>

namespace Parvix {

bool namesNonRegularFile(const PXFilePath& path) {
    const std::optional<std::string> native = nativeFilePath(path);
    struct stat info {};
    if (!native || ::stat(native->c_str(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode);
}

} // namespace Parvix
