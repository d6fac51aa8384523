// libhostevents: a library for LD_PRELOAD that makes things happen beneath
// a running program at chosen moments, over the real system calls, as
// someone else on the machine could make them happen:
// - D88_SWAP_FOLDER, D88_SWAP_TARGET: once the program has named its first
//   file (with linkat, renameat or renameat2; with D88_SWAP_AT_NAMING=N,
//   its N-th), the folder is renamed to FOLDER.moved and a symbolic
//   link to the target put in its place. A program that makes its later
//   files by the folder's path writes them into the link's target; one
//   that holds the folder open writes them into the moved folder.
// - D88_SWAP_OPENED, D88_SWAP_OPENED_TARGET: just before the program's
//   first open of that path, the file there is renamed to PATH.moved and a
//   link to the target put in its place: what a check of the path made
//   earlier saw is not what is opened.
// - D88_NO_UNNAMED_FILES=1: an open for an unnamed file (O_TMPFILE) fails
//   with EOPNOTSUPP, as on a file system that has none.
// - D88_NO_RENAME_NOREPLACE=1: renameat2 with RENAME_NOREPLACE fails with
//   EINVAL, as on a file system (or a kernel) that has no such rename.
// - D88_INTERRUPT_AT_WRITE=N: the program sends itself SIGINT just before
//   its N-th write to a regular file (1 for the first), as Ctrl-C in the
//   middle of a file; D88_INTERRUPT_SIGNAL=S sends signal number S instead
//   (SIGTERM, SIGKILL, ...), as another process would.
// Other calls go through as they are.
// open and open64 are both defined here, each under its own name.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Renames `path` to PATH.moved and puts a link to `target` in its place.
void swap(const char* path, const char* target) {
  const std::string moved = std::string(path) + ".moved";
  if (std::rename(path, moved.c_str()) != 0 || ::symlink(target, path) != 0) {
    std::perror("libhostevents");
  }
}

std::atomic<bool> gFolderSwapped{false};
std::atomic<bool> gOpenedSwapped{false};
std::atomic<long> gWrites{0};

void beforeOpen(const char* path) {
  const char* watched = std::getenv("D88_SWAP_OPENED");
  const char* target = std::getenv("D88_SWAP_OPENED_TARGET");
  if (watched == nullptr || target == nullptr || std::strcmp(path, watched) != 0) return;
  if (!gOpenedSwapped.exchange(true)) swap(watched, target);
}

void beforeWrite(int fd) {
  static const long at = [] {
    const char* n = std::getenv("D88_INTERRUPT_AT_WRITE");
    return n != nullptr ? std::atol(n) : 0L;
  }();
  struct stat st;
  if (at <= 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  static const int signal = [] {
    const char* s = std::getenv("D88_INTERRUPT_SIGNAL");
    return s != nullptr ? std::atoi(s) : SIGINT;
  }();
  if (++gWrites == at) ::raise(signal);
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

// O_TMPFILE holds O_DIRECTORY's bit: only all of its bits mean it.
mode_t modeOf(int flags, va_list args) {
  const bool withMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return withMode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// After a call that named a file: the folder's swap, after the
// D88_SWAP_AT_NAMING-th (1 unless given) file named.
int afterNaming(int result) {
  static std::atomic<long> named{0};
  static const long at = [] {
    const char* n = std::getenv("D88_SWAP_AT_NAMING");
    return n != nullptr ? std::atol(n) : 1L;
  }();
  const char* folder = std::getenv("D88_SWAP_FOLDER");
  const char* target = std::getenv("D88_SWAP_TARGET");
  if (result == 0 && folder != nullptr && target != nullptr && ++named >= at &&
      !gFolderSwapped.exchange(true)) {
    swap(folder, target);
  }
  return result;
}

}  // namespace

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
  using Function = int (*)(int, const char*, int, const char*, int);
  static const auto real = next<Function>("linkat");
  return afterNaming(real(olddirfd, oldpath, newdirfd, newpath, flags));
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  using Function = int (*)(int, const char*, int, const char*);
  static const auto real = next<Function>("renameat");
  return afterNaming(real(olddirfd, oldpath, newdirfd, newpath));
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned flags) {
  using Function = int (*)(int, const char*, int, const char*, unsigned);
  static const auto real = next<Function>("renameat2");
  if ((flags & RENAME_NOREPLACE) != 0 && std::getenv("D88_NO_RENAME_NOREPLACE")) {
    errno = EINVAL;
    return -1;
  }
  return afterNaming(real(olddirfd, oldpath, newdirfd, newpath, flags));
}

// open and open64 take the mode only with O_CREAT or O_TMPFILE.
#define D88_OPEN_THROUGH(name)                       \
  static const auto real = next<OpenFunction>(name); \
  va_list args;                                      \
  va_start(args, flags);                             \
  const mode_t mode = modeOf(flags, args);           \
  va_end(args);                                      \
  beforeOpen(path);                                  \
  return real(path, flags, mode)

extern "C" int open(const char* path, int flags, ...) { D88_OPEN_THROUGH("open"); }

extern "C" int open64(const char* path, int flags, ...) { D88_OPEN_THROUGH("open64"); }

// openat and openat64, for D88_NO_UNNAMED_FILES.
#define D88_OPENAT_THROUGH(name)                                                 \
  static const auto real = next<OpenAtFunction>(name);                           \
  va_list args;                                                                  \
  va_start(args, flags);                                                         \
  const mode_t mode = modeOf(flags, args);                                       \
  va_end(args);                                                                  \
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("D88_NO_UNNAMED_FILES")) { \
    errno = EOPNOTSUPP;                                                          \
    return -1;                                                                   \
  }                                                                              \
  return real(dir, path, flags, mode)

extern "C" int openat(int dir, const char* path, int flags, ...) { D88_OPENAT_THROUGH("openat"); }

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  D88_OPENAT_THROUGH("openat64");
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Function = ssize_t (*)(int, const void*, size_t);
  static const auto real = next<Function>("write");
  beforeWrite(fd);
  return real(fd, data, size);
}
