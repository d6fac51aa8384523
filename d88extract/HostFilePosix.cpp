#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "HostFile.h"

namespace d88extract {
namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sameFile(const struct stat& st, const HostFileIdentity& id) {
  return id.known && static_cast<uint64_t>(st.st_dev) == id.volume &&
         static_cast<uint64_t>(st.st_ino) == id.file;
}

}  // namespace

HostFileIdentity openFileIdentity(intptr_t handle) {
  HostFileIdentity id;
  struct stat st;
  if (handle < 0 || ::fstat(static_cast<int>(handle), &st) != 0) return id;
  id.known = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return id;
}

bool writeHostFile(const char* name, const uint8_t* data, size_t size,
                   const HostFileIdentity& keep) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // A file that this open creates is new, regular and empty: it cannot be
  // the image, and needs neither examining nor truncating.
  int fd = ::open(name, kFlags | O_EXCL, 0666);
  bool ok = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    // Something of that name is there. No O_TRUNC: it is examined before
    // anything is cut. O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps
    // a FIFO of that name from blocking the open.
    fd = ::open(name, kFlags, 0666);
    struct stat st;
    ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !sameFile(st, keep) &&
         (st.st_size == 0 || ::ftruncate(fd, 0) == 0);
  }
  if (fd < 0) return false;
  ok = ok && writeAll(fd, data, size);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace d88extract
