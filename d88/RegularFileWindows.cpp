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

FileStamp fileStamp(intptr_t handle) {
  // A FILETIME counts 100 ns from 1601-01-01, 11,644,473,600 s before 1970.
  constexpr int64_t kFrom1601 = 116444736000000000;
  const auto ns = [](int64_t ticks) { return ticks == 0 ? 0 : (ticks - kFrom1601) * 100; };
  FileStamp out;
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (handle == -1 || !GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return out;
  }
  out.modified = ns(basic.LastWriteTime.QuadPart);
  out.changed = ns(basic.ChangeTime.QuadPart);
  out.fileId = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  out.device = info.dwVolumeSerialNumber;
  return out;
}

}  // namespace d88cmd
