#include <sys/stat.h>

#include "RegularFile.h"

namespace d88cmd {

bool isRegularFile(intptr_t handle) {
  if (handle == -1) return false;
  struct stat st;
  return ::fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t modifiedTime(intptr_t handle) {
  struct stat st;
  if (handle == -1 || ::fstat(static_cast<int>(handle), &st) != 0) return 0;
#if defined(__APPLE__)
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace d88cmd
