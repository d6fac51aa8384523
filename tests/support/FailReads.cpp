// libfailreads: a library for LD_PRELOAD that makes reads of one file fail
// with EIO from a chosen offset on, over the real system calls, as a disk
// with a bad block would. A read that starts before the offset delivers
// the bytes before it. Set D88_FAIL_READS_PATH to the file and
// D88_FAIL_READS_AT to the offset; other files read as usual.
// pread and pread64 are both defined here, each under its own name.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

struct Target {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t failAt = 0;
};

const Target& target() {
  static const Target t = [] {
    Target result;
    const char* path = std::getenv("D88_FAIL_READS_PATH");
    const char* at = std::getenv("D88_FAIL_READS_AT");
    struct stat st;
    if (path == nullptr || at == nullptr || ::stat(path, &st) != 0) return result;
    result = {true, st.st_dev, st.st_ino, static_cast<off_t>(std::strtoll(at, nullptr, 10))};
    return result;
  }();
  return t;
}

bool isTarget(int fd) {
  struct stat st;
  return target().known && ::fstat(fd, &st) == 0 && st.st_dev == target().device &&
         st.st_ino == target().inode;
}

// The read, cut at or refused from the failing offset on the target; `real`
// is the system's own call of that name.
ssize_t failingPread(PreadFunction real, int fd, void* buf, size_t count, off_t pos) {
  if (isTarget(fd)) {
    if (pos >= target().failAt) {
      errno = EIO;
      return -1;
    }
    if (pos + static_cast<off_t>(count) > target().failAt) {
      count = static_cast<size_t>(target().failAt - pos);
    }
  }
  return real(fd, buf, count, pos);
}

PreadFunction next(const char* name) {
  return reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t pos) {
  static const PreadFunction real = next("pread");
  return failingPread(real, fd, buf, count, pos);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t pos) {
  static const PreadFunction real = next("pread64");
  return failingPread(real, fd, buf, count, pos);
}
