// HostImageFile: an image file of the host's file system, the reader's
// default source of bytes. One side per platform (HostImageFilePosix.cpp,
// HostImageFileWindows.cpp).
#ifndef D88IMAGE_HOSTIMAGEFILE_H_
#define D88IMAGE_HOSTIMAGEFILE_H_

#include <cstdint>

#include "d88image/ImageFile.h"

namespace d88 {

class HostImageFile final : public ImageFile {
 public:
  // What tells one file of the host from another: volume and file number.
  struct Identity {
    bool known = false;
    uint64_t volume = 0;
    uint64_t file = 0;
  };

  HostImageFile();
  // Closes the file if one is open.
  ~HostImageFile();

  // Closes any file held, then opens `path` for reading. Returns false when
  // it cannot be opened, and when it is not a regular file or a block
  // device (a directory, a pipe or FIFO, a socket, a character device):
  // those are refused without blocking, even a FIFO that has no writer.
  // Allocates nothing.
  bool open(const char* path);
  // Closes the file if one is open.
  void close();
  bool isOpen() const { return handle_ != kNoHandle; }

  // The identity of the open file, taken from the open handle itself, so
  // that it is the file being read even if its path now names another;
  // `known` is false with no file open or when the host cannot tell.
  Identity identity() const;

  // As ImageFile; reads nothing (0) with no file open.
  int readAt(int64_t pos, uint8_t* dst, int len, bool* error) override;

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

}  // namespace d88

#endif  // D88IMAGE_HOSTIMAGEFILE_H_
