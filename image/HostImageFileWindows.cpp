/*
 * Opens a host file or disk through Win32 calls and serves reads from it by position. The
 * constructor hands the static readAt to the ImageFile base, and the methods share handle_, which
 * is -1 while nothing is open. A new handle is stored only after the type check, so a failed open
 * leaves the object closed.
 */
#include <windows.h>

#include "d88image/HostImageFile.h"

namespace d88 {

HostImageFile::HostImageFile() : ImageFile(&HostImageFile::readAt) {}

HostImageFile::~HostImageFile() { close(); }

bool HostImageFile::open(const char* path) {
  close();
  openError_ = 0;
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    openError_ = static_cast<int>(GetLastError());
    return false;
  }
  // A file or a disk: not a console or other character device, not a pipe.
  // A directory does not open without backup semantics.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // openError_ is still 0 here, which tells a refused type from a failed CreateFileA.
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void HostImageFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  // Without this reset, a later open or the destructor would close the same handle twice.
  handle_ = -1;
  openError_ = 0;
}

int64_t HostImageFile::size() const {
  LARGE_INTEGER size;
  if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

int HostImageFile::readAt(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error) {
  const intptr_t handle = static_cast<HostImageFile*>(file)->handle_;
  if (handle == -1) return 0;
  int total = 0;
  while (total < len) {
    // The handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits; the structure
    // only carries the position.
    OVERLAPPED at{};
    const uint64_t offset = static_cast<uint64_t>(pos + total);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), dst + total, static_cast<DWORD>(len - total),
                  &n, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) *error = true;
      break;
    }
    if (n == 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

}  // namespace d88
