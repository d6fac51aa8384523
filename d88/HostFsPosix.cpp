#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "HostFs.h"

namespace d88cmd {
namespace {

// A folder is held for the *at calls only, never read: O_PATH where the
// system has it, so that a folder one may write into but not list (a drop
// box, 0733) can be held too.
#if defined(O_PATH)
constexpr int kHoldFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The temporary file being written, for the signal handler to remove: its
// folder's descriptor and its name there, in static storage, as a handler
// may touch nothing else.
char gTemporary[256];
volatile sig_atomic_t gTemporaryFolder = -1;
volatile sig_atomic_t gHasTemporary = 0;

// The signals that stop a run and that a handler can see: each removes the
// temporary file, then ends the run as the signal would have.
constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void onStoppingSignal(int signal) {
  const int saved = errno;
  if (gHasTemporary != 0) ::unlinkat(gTemporaryFolder, gTemporary, 0);
  // Raised again with the default action, pending until the handler
  // returns: the run ends by the signal, as its caller expects.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = saved;
}

// Sets the handlers once a process: a signal the caller set to be ignored
// (nohup, trap '' INT) stays ignored, and SIGXFSZ is ignored, so that a
// file past the file-size limit is a write that fails (EFBIG) with its
// message rather than the end of the run with its temporary file left.
void guardSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = onStoppingSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int s : kStoppingSignals) sigaddset(&action.sa_mask, s);  // one handler at a time
  for (const int s : kStoppingSignals) {
    struct sigaction was;
    if (::sigaction(s, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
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

// The reason a write ends in, as the lines give it.
std::string reasonOf(int error) { return error == EEXIST ? "exists" : std::strerror(error); }

// A new temporary file in the folder `dir`, made 0666 less the umask as any
// file written, noted for the signal handler and locked for as long as it
// is open (a later run's test of whether its writer is gone); -1 when it
// cannot be made. O_EXCL | O_NOFOLLOW: an entry of that name, a link
// included, is never opened.
int makeTemporary(int dir) {
  static uint64_t counter = 0;
  const auto pid = static_cast<uint64_t>(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName(pid, counter++);
    if (name.size() >= sizeof gTemporary) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // The handler looks at the name only while the flag is set, and the
    // flag is set only once the name is whole.
    gHasTemporary = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(gTemporary, name.c_str(), name.size() + 1);
    gTemporaryFolder = dir;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gHasTemporary = 1;
    const int fd =
        ::openat(dir, gTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) gHasTemporary = 0;
    // A file system without locks (some network ones) leaves the test to
    // the process id alone.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// True when the process `pid` is gone: no process of that id that this
// one could see or signal lives.
bool processGone(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether the temporary file `name` in `dir` is free to remove: a regular
// file whose lock no one holds. Where the file system has no locks to give
// (ENOLCK, or a lock a file open for reading cannot take) nobody holds
// one, and the writer's process id, gone, decides alone. Takes the lock,
// which goes with the descriptor.
bool unlocked(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (free && ::flock(fd, LOCK_EX | LOCK_NB) != 0) free = errno != EWOULDBLOCK && errno != EINTR;
  ::close(fd);
  return free;
}

// Removes from the folder `dir` the temporary files of runs now gone; a
// folder that cannot be listed is left as it is.
void removeLeftovers(int dir) {
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const auto self = static_cast<uint64_t>(::getpid());
  while (const dirent* e = ::readdir(entries)) {
    uint64_t pid = 0;
    if (!isTemporaryName(e->d_name, &pid) || pid == self || !processGone(pid)) continue;
    if (unlocked(dir, e->d_name)) ::unlinkat(dir, e->d_name, 0);
  }
  ::closedir(entries);
}

// Gives the temporary file its name, within the folder. Without replace,
// never replaces what is there, even if it appeared meanwhile: renameat2's
// RENAME_NOREPLACE, or link and unlink where the file system has no such
// rename. A rename replaces a link of that name, never what it points to.
bool nameIt(int dir, const std::string& name, bool replace) {
  if (replace) return ::renameat(dir, gTemporary, dir, name.c_str()) == 0;
#if defined(RENAME_NOREPLACE)
  if (::renameat2(dir, gTemporary, dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (::linkat(dir, gTemporary, dir, name.c_str(), 0) != 0) return false;
  ::unlinkat(dir, gTemporary, 0);
  return true;
}

// Writes the file under a temporary name in the folder `dir` and renames it
// `name` there once whole (replacing what is there only with `replace`).
// Returns true when the file is there whole; otherwise false with the
// reason in *error, and no temporary file left.
bool writeNamed(int dir, const std::string& name, const uint8_t* data, size_t size, bool replace,
                std::string* error) {
  const int fd = makeTemporary(dir);
  if (fd < 0) return fail(error);
  bool ok = writeAll(fd, data, size);
  int reason = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) {
    ok = nameIt(dir, name, replace);
    reason = errno;
  }
  // Whatever the outcome, no temporary file stays.
  if (!ok) ::unlinkat(dir, gTemporary, 0);
  gHasTemporary = 0;
  if (ok) return true;
  *error = reasonOf(reason);
  return false;
}

#if defined(O_TMPFILE)
// Where the file system has unnamed files (Linux's O_TMPFILE): the file is
// written without a name in the folder and linked under its name there
// once whole, which never replaces what is there; an interrupt leaves
// nothing, as an unnamed file goes with the process. Returns false with
// *handled false where unnamed files are not to be had, for the named
// temporary file instead.
bool writeUnnamed(int dir, const std::string& name, const uint8_t* data, size_t size, bool* handled,
                  std::string* error) {
  *handled = false;
  const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  *handled = true;
  bool ok = writeAll(fd, data, size);
  int reason = errno;
  if (ok) {
    // linkat of the descriptor itself (AT_EMPTY_PATH) needs a privilege;
    // its /proc name does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    reason = errno;
    if (!ok && reason == ENOENT) *handled = false;  // no /proc: the named way
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) *error = reasonOf(reason);
  return ok;
}
#endif

// A folder held by its descriptor (kHoldFolder). `unnamed`: whether a new
// file is written unnamed where the file system has unnamed files.
class PosixFolder final : public HostFolder {
 public:
  PosixFolder(int fd, bool unnamed) : fd_(fd), unnamed_(unnamed) {}
  ~PosixFolder() override { ::close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  bool openFolder(const std::string& name, std::unique_ptr<HostFolder>* out,
                  std::string* error) const override;
  bool writeWhole(const std::string& name, const uint8_t* data, size_t size, bool replace,
                  std::string* error) const override;
  ReadBack readFile(const std::string& name, size_t limit, std::string* bytes,
                    std::string* error) const override;
  bool isEmpty(bool* empty, std::string* error) const override;

 private:
  const int fd_;
  const bool unnamed_;
};

bool PosixFolder::openFolder(const std::string& name, std::unique_ptr<HostFolder>* out,
                             std::string* error) const {
  if (refuseUnlessOneName(name, error)) return false;
  if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(error);
  // With O_PATH, O_NOFOLLOW alone would hold a link itself: O_DIRECTORY
  // refuses it.
  const int fd = ::openat(fd_, name.c_str(), kHoldFolder | O_NOFOLLOW);
  if (fd < 0) {
    // O_NOFOLLOW refuses a link (ELOOP, or ENOTDIR beside O_DIRECTORY),
    // O_DIRECTORY a file (ENOTDIR): which it was, for the message.
    if (errno != ELOOP && errno != ENOTDIR) return fail(error);
    struct stat st;
    const bool link =
        ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    *error = link ? "a link is there, not a folder" : "a file is there, not a folder";
    return false;
  }
  removeLeftovers(fd);
  *out = std::make_unique<PosixFolder>(fd, unnamed_);
  return true;
}

bool PosixFolder::writeWhole(const std::string& name, const uint8_t* data, size_t size,
                             bool replace, std::string* error) const {
  if (refuseUnlessOneName(name, error)) return false;
  guardSignals();
#if defined(O_TMPFILE)
  if (unnamed_ && !replace) {
    bool handled = false;
    const bool ok = writeUnnamed(fd_, name, data, size, &handled, error);
    if (handled) return ok;
  }
#endif
  return writeNamed(fd_, name, data, size, replace, error);
}

HostFolder::ReadBack PosixFolder::readFile(const std::string& name, size_t limit,
                                           std::string* bytes, std::string* error) const {
  if (refuseUnlessOneName(name, error)) return ReadBack::kError;
  // O_NONBLOCK: a FIFO of that name is refused below, not waited on.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadBack::kAbsent;
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return ReadBack::kNotAFile;
    fail(error);
    return ReadBack::kError;
  }
  struct stat st;
  ReadBack result = ReadBack::kRead;
  if (::fstat(fd, &st) != 0) {
    fail(error);
    result = ReadBack::kError;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadBack::kNotAFile;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    result = ReadBack::kLarger;
  }
  bytes->clear();
  // Up to the limit and a byte past it: a file that grew since the stat.
  while (result == ReadBack::kRead) {
    char chunk[65536];
    const size_t want = std::min(sizeof chunk, limit + 1 - bytes->size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(error);
      result = ReadBack::kError;
    } else if (n == 0) {
      break;
    } else {
      bytes->append(chunk, static_cast<size_t>(n));
      if (bytes->size() > limit) result = ReadBack::kLarger;
    }
  }
  ::close(fd);
  return result;
}

bool PosixFolder::isEmpty(bool* empty, std::string* error) const {
  // The folder is held by O_PATH, which cannot be listed: "." opened from
  // it can, and is the same folder.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return fail(error);
  }
  *empty = true;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      *empty = false;
      break;
    }
  }
  const int reason = errno;
  ::closedir(dir);
  if (*empty && reason != 0) {
    *error = std::strerror(reason);
    return false;
  }
  return true;
}

class PosixFileSystem final : public HostFileSystem {
 public:
  explicit PosixFileSystem(bool unnamed) : unnamed_(unnamed) {}

  d88volume::NameRules nameRules() const override { return d88volume::kHostNameRules; }

  bool makeFolders(const std::string& path, std::string* error) const override {
    return makeHostFolders(path, error);
  }

  bool openFolder(const std::string& path, std::unique_ptr<HostFolder>* out,
                  std::string* error) const override {
    const int fd = ::open(path.c_str(), kHoldFolder);
    if (fd < 0) return fail(error);
    *out = std::make_unique<PosixFolder>(fd, unnamed_);
    return true;
  }

 private:
  const bool unnamed_;
};

}  // namespace

std::unique_ptr<HostFileSystem> hostFileSystem(UnnamedFiles unnamed) {
  return std::make_unique<PosixFileSystem>(unnamed == UnnamedFiles::kWhereOffered);
}

bool errorIsTerminal() { return ::isatty(2) == 1; }

}  // namespace d88cmd
