#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Parvix::platform::http {

// The URL cache: one file per entry under $XDG_CACHE_HOME/tellura (else $HOME/.cache/tellura),
// a folder only the user may open (0700). An entry's file is named by the SHA-256 of its key in
// hexadecimal, so no URL text, and no password in one, reaches a file name. An entry exists
// exactly when its file does, and a file appears only whole (see HttpFetch).

// The folder, made when missing; none when no absolute folder can be found or made, and none when
// the folder there cannot be trusted (see makeTrustedFolder): what another user put in it would
// be shown for a URL without asking the server.
std::optional<std::string> urlCacheDirectory();
// Makes the folder `path` (0700) when it is missing, its parent being there; true when it then
// is a folder, not a link, owned by this user and writable by no one else.
bool makeTrustedFolder(const std::string& path);
// Makes the absolute folder `path` and its missing parents, each one only the user may open
// (0700); true when it stands as a folder afterwards.
bool makePrivateFolders(const std::string& path);
// The SHA-256 of `key` in lower-case hexadecimal (64 digits): the name of its entry's file, and of
// other files kept for a key that no file name may show.
std::string urlCacheKeyHash(std::string_view key);
// The file an entry of `key` has (or would have); none without a cache folder.
std::optional<std::string> urlCacheEntryPath(std::string_view key);
// The entry's file when it exists as a regular file (a link there is no entry).
std::optional<std::string> findUrlCacheEntry(std::string_view key);
// Deletes the entry when there is one.
void deleteUrlCacheEntry(std::string_view key);

} // namespace Parvix::platform::http
