// The host file-system call the tool makes to write a file, with a POSIX, a
// Windows and a web-page side (HostFilePosix.cpp, HostFileWindows.cpp,
// HostFileWeb.cpp).
#ifndef D88EXTRACT_HOSTFILE_H_
#define D88EXTRACT_HOSTFILE_H_

#include <cstddef>
#include <cstdint>

namespace d88extract {

// What makes two paths the same file: volume and file number.
struct HostFileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t file = 0;
};

// The identity of the file open at the host's handle `handle` (from
// d88::HostImageFile), taken from the handle itself, so that it is the file
// being read even if its path now names another; `known` is false when the
// host cannot tell.
HostFileIdentity openFileIdentity(intptr_t handle);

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
