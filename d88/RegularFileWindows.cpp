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

int64_t modifiedTime(intptr_t handle) {
  // A FILETIME counts 100 ns from 1601-01-01, 11,644,473,600 s before 1970.
  constexpr int64_t kFrom1601 = 116444736000000000;
  FILETIME written;
  if (handle == -1 || !GetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &written)) {
    return 0;
  }
  const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(written.dwHighDateTime) << 32 |
                                             written.dwLowDateTime);
  return (ticks - kFrom1601) * 100;
}

}  // namespace d88cmd
