// The host calls the reader makes on the image file: open it for reading,
// make sure it is a file that can be read by position, and read at a
// position. One side per platform (HostReadPosix.cpp, HostReadWindows.cpp).
#ifndef D88IMAGE_HOST_HOSTREAD_H_
#define D88IMAGE_HOST_HOSTREAD_H_

#include <cstdint>

namespace d88::host {

// An open image file; kNoFile when there is none.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens `path` for reading. Returns kNoFile when it cannot be opened or when
// it is not a regular file or a block device (a directory, a pipe or FIFO, a
// socket, a character device): those are refused without blocking, even a
// FIFO that has no writer. Allocates nothing.
FileHandle openImage(const char* path);

// Closes a handle from openImage; kNoFile is ignored.
void closeImage(FileHandle f);

// Reads up to len bytes at file position pos into dst. Returns the bytes
// that arrived: fewer than len where the file ends, or where the host
// reports an error, which also sets *error. Requires pos >= 0 and dst to
// hold len bytes.
int readImageAt(FileHandle f, int64_t pos, uint8_t* dst, int len, bool* error);

}  // namespace d88::host

#endif  // D88IMAGE_HOST_HOSTREAD_H_
