/*
 * Compares one file in a folder with the bytes expected of it, through the Win32 API. The name and
 * the folder's path are turned into UTF-16 separately, because they may be in different encodings,
 * and joined. The entry is opened as itself, checked to be an ordinary disk file, then read in
 * chunks into a ChunkComparer, which decides the result.
 */
#include <windows.h>

#include <string>

#include "Folder.h"
#include "FolderCompare.h"

namespace d88cmd {

using d88volume::CheckResult;
using d88volume::FileCheck;

namespace {

// The name as d88extract.exe turns it into the name Windows stores: read as
// Shift_JIS, else in the system's code page.
std::wstring wideName(const char* name) {
  constexpr UINT kShiftJis = 932;
  wchar_t wide[64];
  // The strict flag makes bytes invalid in Shift_JIS fail here instead of being replaced, which
  // leads to the second attempt. The length -1 includes the NUL, so at most 63 units of name fit;
  // a longer one fails both calls and gives "".
  if (MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, name, -1, wide, 64) > 0) return wide;
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 64) > 0) return wide;
  return L"";
}

std::wstring widePath(const char* path) {
  // The first call only measures, and n counts the NUL: for "C:\out" n is 7, and the resize below
  // leaves 6 characters.
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

}  // namespace

FileCheck compareWithFolder(void* context, const char* name, const uint8_t* expected, size_t size) {
  FileCheck check;
  const std::wstring file = wideName(name);
  if (file.empty()) {
    check.result = CheckResult::kMissing;
    return check;
  }
  const std::wstring path = widePath(static_cast<const char*>(context)) + L"\\" + file;
  // OPEN_REPARSE_POINT opens a link itself and not its target, and BACKUP_SEMANTICS lets a folder
  // be opened, so both reach the attribute check below and are reported as kNotRegular.
  const HANDLE h = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    check.result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? CheckResult::kMissing
                       : CheckResult::kNotRegular;
    return check;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    check.result = CheckResult::kNotRegular;
    return check;
  }
  ChunkComparer comparer(expected, size);
  // Static, which keeps 64 KiB off the stack but means that two calls must not run at the same
  // time.
  static uint8_t chunk[kCompareChunk];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
    if (!comparer.take(chunk, n)) break;
  }
  CloseHandle(h);
  return comparer.result();
}

}  // namespace d88cmd
