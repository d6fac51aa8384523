// HostImageFile: an image file of the host, the reader's default source of
// bytes. One side per platform (HostImageFilePosix.cpp, ...Windows.cpp).
#ifndef D88IMAGE_HOSTIMAGEFILE_H_
#define D88IMAGE_HOSTIMAGEFILE_H_

#include <cstdint>

#include "d88image/ImageFile.h"

namespace d88 {

class HostImageFile final : public ImageFile {
 public:
  HostImageFile();
  ~HostImageFile();  // closes the file

  // Closes any file held, then opens `path` for reading. Returns false when
  // it cannot be opened or is not a regular file or block device (a
  // directory, pipe, FIFO, socket or character device is refused without
  // blocking, even a FIFO without a writer). Allocates nothing.
  bool open(const char* path);
  void close();
  // Why the last open returned false: the system's error (errno; on
  // Windows, GetLastError's code), or 0 when `path` opened but names
  // something other than a regular file or block device. 0 after an open
  // that succeeded.
  int openError() const { return openError_; }
  // The host's handle of the open file (a descriptor, or a HANDLE on
  // Windows), -1 when none: for what the host can tell of the file itself.
  intptr_t handle() const { return handle_; }
  // The open file's size in bytes (a block device's included); -1 with no
  // file open or when the host cannot tell.
  int64_t size() const;

  // As ImageFile::readAt; 0 with no file open.
  static int readAt(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error);

 private:
  intptr_t handle_ = -1;
  int openError_ = 0;
};

}  // namespace d88

#endif  // D88IMAGE_HOSTIMAGEFILE_H_
