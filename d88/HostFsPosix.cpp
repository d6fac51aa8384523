#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

bool writeWhole(const std::string& folder, const std::string& name, const uint8_t* data,
                size_t size, bool replace, std::string* error) {
  watchInterrupts();
  const std::string target = folder + "/" + name;
  struct stat st;
  if (!replace && ::lstat(target.c_str(), &st) == 0) {
    *error = "exists";
    return false;
  }
  const std::string pattern = folder + "/.d88-XXXXXX";
  if (pattern.size() >= sizeof gTemporary) {
    errno = ENAMETOOLONG;
    return fail(error);
  }
  std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  // The name is made and noted with interrupts held, so that the handler
  // never sees half of it.
  ::sigprocmask(SIG_BLOCK, &block, &saved);
  const int fd = ::mkstemp(gTemporary);
  gHasTemporary = fd >= 0;
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (fd < 0) return fail(error);
  bool ok = writeAll(fd, data, size);
  int reason = errno;
  // mkstemp makes the file 0600; a file written is 0666 less the umask,
  // as any other program's.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) {
    // Without replace: link fails when the name exists, so nothing is
    // replaced even if the name appeared meanwhile.
    ok = replace ? ::rename(gTemporary, target.c_str()) == 0
                 : ::link(gTemporary, target.c_str()) == 0;
    reason = errno;
  }
  if (!ok || !replace) ::unlink(gTemporary);
  gHasTemporary = 0;
  if (ok) return true;
  *error = reason == EEXIST ? "exists" : std::strerror(reason);
  return false;
}

bool errorIsTerminal() { return ::isatty(2) == 1; }

}  // namespace d88cmd
