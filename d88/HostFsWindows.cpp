/*
 * Makes folders and writes whole files through the Win32 API, taking paths as UTF-8 and converting
 * them to UTF-16. A file's bytes go first into a temporary in the target's folder, which takes the
 * target's name only once everything is written and closed. The temporary's path and flag are
 * globals shared with the console handler, so a process has room for one write at a time.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "HostFs.h"

namespace d88cmd {
namespace {

std::wstring wide(const std::string& utf8) {
  // The length -1 makes the count include the ending zero: "abc" gives 4, and the result is cut
  // back to 3. A failed conversion gives an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string reason(DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return "exists";
  char text[256];
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(error) : out;
}

// The temporary file being written, for the console's Ctrl-C handler.
wchar_t gTemporary[MAX_PATH * 4];
volatile LONG gHasTemporary = 0;

BOOL WINAPI onInterrupt(DWORD) {
  if (gHasTemporary != 0) DeleteFileW(gTemporary);
  return FALSE;  // the default handler ends the process
}

}  // namespace

bool makeFolder(const std::string& path, std::string* error) {
  const std::wstring w = wide(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return true;
  // Taken first, because the attribute query may overwrite it.
  const DWORD e = GetLastError();
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (e == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  *error = reason(e);
  return false;
}

bool writeWhole(const std::string& folder, const std::string& name, const uint8_t* data,
                size_t size, bool replace, std::string* error) {
  static const bool installed = SetConsoleCtrlHandler(onInterrupt, TRUE) != 0;
  (void)installed;
  const std::wstring target = wide(folder + "\\" + name);
  if (!replace && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *error = "exists";
    return false;
  }
  const std::wstring temporary =
      wide(folder + "\\.d88-" + std::to_string(GetCurrentProcessId()) + ".part");
  if (temporary.size() + 1 > sizeof gTemporary / sizeof gTemporary[0]) {
    *error = "name too long";
    return false;
  }
  // The path is complete before the flag goes up, since Windows runs the handler on a thread of
  // its own.
  temporary.copy(gTemporary, temporary.size());
  gTemporary[temporary.size()] = L'\0';
  const HANDLE h = CreateFileW(gTemporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = reason(GetLastError());
    return false;
  }
  InterlockedExchange(&gHasTemporary, 1);
  bool ok = true;
  DWORD e = 0;
  while (ok && size > 0) {
    // WriteFile counts in 32 bits, so 2.5 GiB goes in pieces of 1, 1 and 0.5 GiB.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(h, data, chunk, &written, nullptr) && written > 0;
    if (!ok) e = GetLastError();
    data += written;
    size -= written;
  }
  // The handle is closed even after a failed write, but then the earlier error is the one kept.
  if (!CloseHandle(h) && ok) {
    ok = false;
    e = GetLastError();
  }
  // Without `replace`, a target that appeared since the check above makes the move fail instead of
  // being overwritten.
  if (ok && !MoveFileExW(gTemporary, target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    ok = false;
    e = GetLastError();
  }
  if (!ok) DeleteFileW(gTemporary);
  InterlockedExchange(&gHasTemporary, 0);
  if (!ok) *error = reason(e);
  return ok;
}

// False keeps Progress from drawing its line.
bool errorIsTerminal() { return false; }

}  // namespace d88cmd
