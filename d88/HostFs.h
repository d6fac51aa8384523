// The host file-system calls d88 makes to write what it recovers, with a
// POSIX and a Windows side (HostFsPosix.cpp, HostFsWindows.cpp). Paths and
// names are UTF-8.
#ifndef D88_HOSTFS_H_
#define D88_HOSTFS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88cmd {

// Makes the folder `path` (its parent must exist). Returns true when a
// folder of that name is there afterwards; otherwise false with the
// system's reason in *error.
bool makeFolder(const std::string& path, std::string* error);

// Writes the `size` bytes at `data` to a new temporary file in `folder`,
// then names it `name` there, so that the name never stands for a short
// file: a failed write or an interrupt (Ctrl-C) removes the temporary file
// and leaves the name as it was. Without `replace`, an entry already named
// `name` stays, and the result is false with *error "exists". Never
// follows a link of that name. Returns true when the file is there whole.
bool writeWhole(const std::string& folder, const std::string& name, const uint8_t* data,
                size_t size, bool replace, std::string* error);

// True when standard error is a terminal (for the progress line).
bool errorIsTerminal();

}  // namespace d88cmd

#endif  // D88_HOSTFS_H_
