/*
 * Opens, reads and closes an image file through Win32 calls, keeping no state of its own: the
 * caller carries the handle from openImage through readImageAt to closeImage.
 */
#include <windows.h>

#include "HostRead.h"

namespace d88::host {

FileHandle openImage(const char* path) {
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  // A file or a disk: not a console or other character device, not a pipe.
  // A directory does not open without backup semantics.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

void closeImage(FileHandle f) {
  if (f != kNoFile) CloseHandle(reinterpret_cast<HANDLE>(f));
}

int readImageAt(FileHandle f, int64_t pos, uint8_t* dst, int len, bool* error) {
  int total = 0;
  // A short read is continued: if 512 of 688 bytes arrive, the next turn asks for 176 at pos +
  // 512.
  while (total < len) {
    OVERLAPPED at{};
    const uint64_t offset = static_cast<uint64_t>(pos + total);
    // The position is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(f), dst + total, static_cast<DWORD>(len - total), &n,
                  &at)) {
      // Starting at or past the end fails with ERROR_HANDLE_EOF, which counts as a short read;
      // bytes from earlier turns are still returned.
      if (GetLastError() != ERROR_HANDLE_EOF) *error = true;
      break;
    }
    if (n == 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

}  // namespace d88::host
