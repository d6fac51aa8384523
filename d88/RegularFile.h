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

// The modification time of the file open at `handle`, in nanoseconds since
// 1970-01-01 UTC (as exact as the file system keeps it); 0 for -1 or when
// the host cannot tell. Costs one system call; never reads the file.
int64_t modifiedTime(intptr_t handle);

}  // namespace d88cmd

#endif  // D88_REGULARFILE_H_
