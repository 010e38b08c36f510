/*
 * Writes each buffer to FOLDER/name + suffix, stopping at the first failure; files written before
 * it stay. Names are joined as given.
 */
#include "NamedFiles.h"

#include <cstdio>
#include <fstream>

namespace Parvix::testenc {

int writeNamedFilesMain(int argc, char** argv, const NamedFiles& files, std::string_view suffix) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto& [name, bytes] : files) {
        const std::string path = std::string(argv[1]) + "/" + name + std::string(suffix);
        std::ofstream out(path, std::ios::binary);
        // The stream state after write catches both a file that failed to open and a short write.
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace Parvix::testenc
