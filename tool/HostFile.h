// The host file-system call the tool makes to write a file, with a POSIX, a
// Windows and a web-page side (HostFilePosix.cpp, HostFileWindows.cpp,
// HostFileWeb.cpp).
#ifndef D88EXTRACT_HOSTFILE_H_
#define D88EXTRACT_HOSTFILE_H_

#include <cstddef>
#include <cstdint>

#include "d88image/HostImageFile.h"

namespace d88extract {

// What makes two paths the same file: volume and file number.
using HostFileIdentity = d88::HostImageFile::Identity;

// Creates or replaces the regular file `name` in the current directory with
// the `size` bytes at `data`, in binary. Returns true only when every byte
// was written and the file closed without error. Never follows a symbolic
// link of that name, never writes to anything but a regular file, and never
// truncates or writes the file whose identity is `keep` (the open image).
// `name` must be a plain file name: no directory part.
bool writeHostFile(const char* name, const uint8_t* data, size_t size,
                   const HostFileIdentity& keep);

}  // namespace d88extract

#endif  // D88EXTRACT_HOSTFILE_H_
