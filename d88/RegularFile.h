// What the host tells of a file already open: a POSIX and a Windows side
// (RegularFilePosix.cpp, RegularFileWindows.cpp).
#ifndef D88_REGULARFILE_H_
#define D88_REGULARFILE_H_

#include <cstdint>

namespace d88cmd {

// True when the file open at the host's handle `handle` (a descriptor, or a
// HANDLE on Windows, as d88::HostImageFile::handle() gives it) is a regular
// file: not a directory, device, FIFO, pipe or socket. Asks the handle, not
// a path, so that it is the file being read even if its path now names
// another. False for -1 or when the host cannot tell. Costs one system
// call or two; never reads or moves the file.
bool isRegularFile(intptr_t handle);

// What the host keeps of a file that changes whenever its bytes do: its
// times in nanoseconds since 1970-01-01 UTC (as exact as the file system
// keeps them), and which file it is. 0 where the host cannot tell.
struct FileStamp {
  int64_t modified = 0;  // the modification time, which a program may set back
  int64_t changed = 0;   // the status change time, set by the system at every write
  uint64_t fileId = 0;   // the inode (the file index on Windows)
  uint64_t device = 0;   // the device (the volume's serial number on Windows)
};

// The stamp of the file open at `handle`; all 0 for -1 or when the host
// cannot tell. Costs a system call or two; never reads the file.
FileStamp fileStamp(intptr_t handle);

}  // namespace d88cmd

#endif  // D88_REGULARFILE_H_
