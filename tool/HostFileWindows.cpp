// The host file calls on Windows.
//
// A name's bytes are taken as Shift_JIS, the character set of the disks'
// own names, and turned into the UTF-16 name that Windows stores, whatever
// the system's code page; a name that is not valid Shift_JIS is taken in the
// system's code page instead.
#include <windows.h>

#include <string>

#include "HostFile.h"

namespace d88extract {
namespace {

constexpr UINT kShiftJis = 932;

std::wstring wideName(const char* name) {
  UINT codePage = kShiftJis;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(codePage, flags, name, -1, nullptr, 0);
  if (n <= 0) {
    codePage = CP_ACP;
    flags = 0;
    n = MultiByteToWideChar(codePage, flags, name, -1, nullptr, 0);
  }
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, name, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

HostFileIdentity identityOf(HANDLE h) {
  HostFileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return id;
  id.known = true;
  id.volume = info.dwVolumeSerialNumber;
  id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// A regular file on a disk: not a console or other device, not a link.
bool isPlainDiskFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// The directory part of the path that a handle finally refers to, after
// every link on the way; empty when it cannot be told.
std::wstring finalDirectory(HANDLE h) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= MAX_PATH * 4) return std::wstring();
  std::wstring p(path, n);
  const size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash);
}

// True when the file open at h lies in the current directory itself, so
// that no link of any kind, the host's own included, led the name outside.
bool inCurrentDirectory(HANDLE h) {
  const HANDLE dir = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleW(dir, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  CloseHandle(dir);
  if (n == 0 || n >= MAX_PATH * 4) return false;
  const std::wstring here(path, n), there = finalDirectory(h);
  return !there.empty() &&
         CompareStringOrdinal(here.c_str(), -1, there.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Removes a file that this program has just created in the wrong place.
void discard(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

bool writeAll(HANDLE h, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

HostFileIdentity hostFileIdentity(const char* path) {
  const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HostFileIdentity();
  const HostFileIdentity id = identityOf(h);
  CloseHandle(h);
  return id;
}

bool writeHostFile(const char* name, const uint8_t* data, size_t size,
                   const HostFileIdentity& keep) {
  const std::wstring wide = wideName(name);
  if (wide.empty()) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it
  // points to; it is then refused. Only a file that was there already can
  // be the image.
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  constexpr DWORD kAccess = GENERIC_WRITE | DELETE;
  HANDLE h =
      CreateFileW(wide.c_str(), kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, kFlags, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE && isPlainDiskFile(h);
  if (ok && !inCurrentDirectory(h)) {
    discard(h);
    ok = false;
  }
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Examined before anything is cut: it must be a plain file and not the
    // image being read.
    h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags,
                    nullptr);
    ok = h != INVALID_HANDLE_VALUE && isPlainDiskFile(h) && inCurrentDirectory(h);
    if (ok) {
      const HostFileIdentity id = identityOf(h);
      ok = id.known && !(keep.known && id.volume == keep.volume && id.file == keep.file) &&
           SetEndOfFile(h);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  ok = ok && writeAll(h, data, size);
  if (!CloseHandle(h)) ok = false;
  return ok;
}

}  // namespace d88extract
