#include <sys/stat.h>

#include "RegularFile.h"

namespace d88cmd {

bool isRegularFile(intptr_t handle) {
  if (handle == -1) return false;
  struct stat st;
  return ::fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace d88cmd
