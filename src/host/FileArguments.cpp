/*
 * Reports why a named file cannot be read by trying the platform's open for reading and putting
 * its refusal into words.
 */
#include "host/FileArguments.h"

#include "platform/files/ReadableFile.h"

namespace Parvix::host {

std::string unreadableFileReason(const std::string& path) {
    platform::ReadRefusal why;
    return platform::openForReading(path.c_str(), why) ? std::string()
                                                       : platform::refusalWords(why);
}

} // namespace Parvix::host
