#include <windows.h>

#include "RegularFile.h"

namespace d88cmd {

bool isRegularFile(intptr_t handle) {
  if (handle == -1) return false;
  // A file on a disk, not a console or other character device, not a pipe;
  // and not a directory, which also counts as a disk's file.
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace d88cmd
