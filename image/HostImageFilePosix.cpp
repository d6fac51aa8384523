#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "d88image/HostImageFile.h"

namespace d88 {

HostImageFile::HostImageFile() : ImageFile(&HostImageFile::readAt) {}

HostImageFile::~HostImageFile() { close(); }

bool HostImageFile::open(const char* path) {
  close();
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for
  // one; the type check below then refuses it. It has no effect on reads of
  // regular files and block devices.
  openError_ = 0;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    openError_ = errno;
    ::close(fd);
    return false;
  }
  if (!(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);  // opened, but of another type: no system error to tell
    return false;
  }
  handle_ = fd;
  return true;
}

void HostImageFile::close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
  openError_ = 0;
}

int64_t HostImageFile::size() const {
  if (handle_ == -1) return -1;
  // Reads go by position (pread), so moving the file offset changes none.
  const off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

int HostImageFile::readAt(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error) {
  const intptr_t handle = static_cast<HostImageFile*>(file)->handle_;
  if (handle == -1) return 0;
  int total = 0;
  while (total < len) {
    const ssize_t n = ::pread(static_cast<int>(handle), dst + total,
                              static_cast<size_t>(len - total), static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = true;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

}  // namespace d88
