// libhostevents: a library for LD_PRELOAD that makes things happen beneath
// a running program at chosen moments, over the real system calls, as
// someone else on the machine could make them happen:
// - D88_SWAP_FOLDER, D88_SWAP_TARGET: once the program has named its first
//   file with linkat, the folder is renamed to FOLDER.moved and a symbolic
//   link to the target put in its place. A program that makes its later
//   files by the folder's path writes them into the link's target; one
//   that holds the folder open writes them into the moved folder.
// - D88_SWAP_OPENED, D88_SWAP_OPENED_TARGET: just before the program's
//   first open of that path, the file there is renamed to PATH.moved and a
//   link to the target put in its place: what a check of the path made
//   earlier saw is not what is opened.
// - D88_INTERRUPT_AT_WRITE=N: the program sends itself SIGINT just before
//   its N-th write to a regular file (1 for the first), as Ctrl-C in the
//   middle of a file.
// Other calls go through as they are.
// open and open64 are both defined here, each under its own name.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  if (++gWrites == at) ::raise(SIGINT);
}

using OpenFunction = int (*)(const char*, int, ...);

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
  using Function = int (*)(int, const char*, int, const char*, int);
  static const auto real = next<Function>("linkat");
  const int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
  const char* folder = std::getenv("D88_SWAP_FOLDER");
  const char* target = std::getenv("D88_SWAP_TARGET");
  if (result == 0 && folder != nullptr && target != nullptr && !gFolderSwapped.exchange(true)) {
    swap(folder, target);
  }
  return result;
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

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Function = ssize_t (*)(int, const void*, size_t);
  static const auto real = next<Function>("write");
  beforeWrite(fd);
  return real(fd, data, size);
}
