// The few host file-system calls the tool needs, with a POSIX and a Windows
// side (HostFilePosix.cpp, HostFileWindows.cpp).
#ifndef D88EXTRACT_HOSTFILE_H_
#define D88EXTRACT_HOSTFILE_H_

#include <cstddef>
#include <cstdint>

namespace d88extract {

// What makes two paths the same file: device and file number.
struct HostFileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t file = 0;
};

// Returns the identity of the file at `path`, following links; `known` is
// false when the file cannot be examined.
HostFileIdentity hostFileIdentity(const char* path);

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
