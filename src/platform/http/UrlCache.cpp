/*
 * Maps a key to a file in a per-user cache folder, naming the file by the SHA-256 of the key.
 * Every path lookup finds the folder again from the environment, then remakes and checks it. A
 * folder removed or replaced between calls is therefore noticed at the next one.
 */
#include "platform/http/UrlCache.h"

#include <openssl/sha.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Parvix::platform::http {
namespace {

// An unset or relative value gives none, so a relative XDG_CACHE_HOME falls back to HOME.
std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::string urlCacheKeyHash(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // The high nibble comes first: a byte 0xA7 gives a7, and the 32 digest bytes give 64 digits.
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

bool makePrivateFolders(const std::string& path) {
    // Starts past the leading slash and makes each prefix in turn, with the whole path last: /a/b
    // makes /a, then /a/b. A folder already there keeps its mode.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    // stat follows links, so here a link to a folder passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeTrustedFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat: a link is no folder of ours, wherever it points.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> urlCacheDirectory() {
    std::optional<std::string> base = absoluteVariable("XDG_CACHE_HOME");
    if (!base) {
        base = absoluteVariable("HOME");
        if (!base)
            return std::nullopt;
        *base += "/.cache";
    }
    std::string folder = *base + "/tellura";
    if (!makePrivateFolders(*base) || !makeTrustedFolder(folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> urlCacheEntryPath(std::string_view key) {
    std::optional<std::string> folder = urlCacheDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + '/' + urlCacheKeyHash(key);
}

std::optional<std::string> findUrlCacheEntry(std::string_view key) {
    std::optional<std::string> path = urlCacheEntryPath(key);
    struct stat info {};
    if (!path || ::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return path;
}

// A missing file or folder is ignored.
void deleteUrlCacheEntry(std::string_view key) {
    if (std::optional<std::string> path = urlCacheEntryPath(key))
        ::unlink(path->c_str());
}

} // namespace Parvix::platform::http
