#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "HostFs.h"

namespace d88cmd {
namespace {

// The temporary file being written, for the interrupt handler to remove:
// static storage, as a handler may touch nothing else.
char gTemporary[4096];
volatile sig_atomic_t gHasTemporary = 0;

void onInterrupt(int signal) {
  if (gHasTemporary != 0) ::unlink(gTemporary);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void watchInterrupts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, onInterrupt);
}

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

bool fail(std::string* error) {
  *error = std::strerror(errno);
  return false;
}

}  // namespace

bool makeFolder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int saved = errno;
  struct stat st;
  if (saved == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = saved;
  return fail(error);
}

namespace {

// A new temporary file in `folder`, made 0666 less the umask as any file
// written, and noted for the interrupt handler; -1 when it cannot be made.
int makeTemporary(const std::string& folder) {
  static unsigned counter = 0;
  static const std::string prefix = "/.d88-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + prefix + std::to_string(counter++) + ".part";
    if (path.size() >= sizeof gTemporary) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // The handler looks at the name only while the flag is set, and the
    // flag is set only once the name is whole.
    gHasTemporary = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(gTemporary, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gHasTemporary = 1;
    const int fd = ::open(gTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) gHasTemporary = 0;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the temporary file its name. Without replace, never replaces what
// is there, even if it appeared meanwhile: renameat2's RENAME_NOREPLACE, or
// link and unlink where the file system has no such rename.
bool nameIt(const std::string& target, bool replace) {
  if (replace) return ::rename(gTemporary, target.c_str()) == 0;
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, gTemporary, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (::link(gTemporary, target.c_str()) != 0) return false;
  ::unlink(gTemporary);
  return true;
}

#if defined(O_TMPFILE)
// Where the file system has unnamed files (Linux's O_TMPFILE): the file is
// written without a name and linked under its name once whole, which never
// replaces what is there; an interrupt leaves nothing, as an unnamed file
// goes with the process. Returns false with *handled false where unnamed
// files are not to be had, for the named temporary file instead.
bool writeUnnamed(const std::string& folder, const std::string& name, const uint8_t* data,
                  size_t size, bool* handled, std::string* error) {
  *handled = false;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  *handled = true;
  bool ok = writeAll(fd, data, size);
  int reason = errno;
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (folder + "/" + name).c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
    reason = errno;
    if (!ok && reason == ENOENT) *handled = false;  // no /proc: the named way
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) *error = reason == EEXIST ? "exists" : std::strerror(reason);
  return ok;
}
#endif

}  // namespace

bool writeWhole(const std::string& folder, const std::string& name, const uint8_t* data,
                size_t size, bool replace, std::string* error) {
#if defined(O_TMPFILE)
  if (!replace) {
    bool handled = false;
    const bool ok = writeUnnamed(folder, name, data, size, &handled, error);
    if (handled) return ok;
  }
#endif
  watchInterrupts();
  const int fd = makeTemporary(folder);
  if (fd < 0) return fail(error);
  bool ok = writeAll(fd, data, size);
  int reason = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) {
    ok = nameIt(folder + "/" + name, replace);
    reason = errno;
  }
  // Whatever the outcome, no temporary file stays.
  if (!ok) ::unlink(gTemporary);
  gHasTemporary = 0;
  if (ok) return true;
  *error = reason == EEXIST ? "exists" : std::strerror(reason);
  return false;
}

bool errorIsTerminal() { return ::isatty(2) == 1; }

}  // namespace d88cmd
