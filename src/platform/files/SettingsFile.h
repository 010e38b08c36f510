#pragma once

#include <cstddef>
#include <string>

namespace Parvix::platform {

// The files a user keeps settings in (the registry's hives, the desktop's mimeapps.list), read
// and rewritten by the same rules: only a regular file is read, whole and within a size, and a
// link in a file's place is kept and its target rewritten, so a user who keeps the file
// elsewhere (a folder of dotfiles) keeps it there.

// Settings files of this program hold a few kilobytes; this keeps a runaway or hostile one from
// costing much memory.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;

enum class SettingsRead {
    Read,
    // No file there: read as empty.
    Missing,
    // A FIFO, device, socket or folder, or a link to one: refused without waiting for a writer or
    // reading past the size.
    NotRegularFile,
    TooLarge,
    Unreadable,
};

// The file at `path` (through a link) into `text`, when it is a regular file of at most
// `maxBytes`; `text` is empty otherwise. `error` gets the errno of an Unreadable file.
SettingsRead readSettingsFile(const std::string& path, std::size_t maxBytes, std::string& text,
                              int& error);

// Why a read that did not give Read refused the file, in words that name it: empty for Read and
// Missing.
std::string settingsReadWords(const std::string& path, SettingsRead result, int error);

// The file a rewrite of the settings file at `path` replaces: a link's final target, with
// `linked` set, else `path` itself. False, with errno set, for a link that leads to no file
// (its target's folder is not ours to make) or that cannot be followed.
bool settingsFileTarget(const std::string& path, std::string& target, bool& linked);

} // namespace Parvix::platform
