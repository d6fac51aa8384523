/*
 * Tells a regular file from other kinds, and one state of a file from another, by a single fstat
 * of its open descriptor.
 */
#include <sys/stat.h>

#include "RegularFile.h"

namespace d88cmd {

bool isRegularFile(intptr_t handle) {
  if (handle == -1) return false;
  struct stat st;
  return ::fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode);
}

FileStamp fileStamp(intptr_t handle) {
  FileStamp out;
  struct stat st;
  if (handle == -1 || ::fstat(static_cast<int>(handle), &st) != 0) return out;
  // Joins seconds and nanoseconds in one count: 2 s and 5 ns give 2000000005. The cast comes first
  // so that the product is 64 bits wide.
  const auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
#if defined(__APPLE__)
  out.modified = ns(st.st_mtimespec);
  out.changed = ns(st.st_ctimespec);
#else
  out.modified = ns(st.st_mtim);
  out.changed = ns(st.st_ctim);
#endif
  out.fileId = static_cast<uint64_t>(st.st_ino);
  out.device = static_cast<uint64_t>(st.st_dev);
  return out;
}

}  // namespace d88cmd
