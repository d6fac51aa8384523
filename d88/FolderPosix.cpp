#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Folder.h"
#include "FolderCompare.h"

namespace d88cmd {

using d88volume::CheckResult;
using d88volume::FileCheck;

FileCheck compareWithFolder(void* context, const char* name, const uint8_t* expected, size_t size) {
  const std::string path = std::string(static_cast<const char*>(context)) + "/" + name;
  FileCheck check;
  // O_NOFOLLOW: a link of that name is not what d88extract wrote;
  // O_NONBLOCK: a FIFO of that name does not hold the open up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    check.result = errno == ENOENT ? CheckResult::kMissing : CheckResult::kNotRegular;
    return check;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    check.result = CheckResult::kNotRegular;
    return check;
  }
  ChunkComparer comparer(expected, size);
  static uint8_t chunk[kCompareChunk];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !comparer.take(chunk, static_cast<size_t>(n))) break;
  }
  ::close(fd);
  return comparer.result();
}

}  // namespace d88cmd
