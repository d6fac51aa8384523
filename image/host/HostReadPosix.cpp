#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "HostRead.h"

namespace d88::host {

FileHandle openImage(const char* path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for
  // one; the type check below then refuses it. It has no effect on reads of
  // regular files and block devices.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

void closeImage(FileHandle f) {
  if (f != kNoFile) ::close(static_cast<int>(f));
}

int readImageAt(FileHandle f, int64_t pos, uint8_t* dst, int len, bool* error) {
  int total = 0;
  while (total < len) {
    const ssize_t n = ::pread(static_cast<int>(f), dst + total, static_cast<size_t>(len - total),
                              static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = true;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

}  // namespace d88::host
