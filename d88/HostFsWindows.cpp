#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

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

// The temporary file being written, for the console's handler.
wchar_t gTemporary[MAX_PATH * 4];
volatile LONG gHasTemporary = 0;

// Called on its own thread for Ctrl-C, Ctrl-Break and the console's
// closing (or the session's end), the POSIX side's stopping signals. A
// process started with Ctrl-C ignored is not called for it: ignored it
// stays.
BOOL WINAPI onConsoleEvent(DWORD) {
  if (gHasTemporary != 0) DeleteFileW(gTemporary);
  return FALSE;  // the default handler ends the process
}

// True when the process `pid` is gone: no process of that id runs.
bool processGone(uint64_t pid) {
  if (pid > 0xFFFFFFFFu) return false;
  const HANDLE h =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

std::string narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Removes from the folder at `folder` the temporary files of runs now
// gone; a folder that cannot be listed is left as it is.
void removeLeftovers(const std::string& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileExW(wide(folder + "\\.d88-unfinished-*").c_str(),
                                       FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  const uint64_t self = GetCurrentProcessId();
  do {
    uint64_t pid = 0;
    const std::string name = narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (!isTemporaryName(name, &pid) || pid == self || !processGone(pid)) continue;
    DeleteFileW(wide(folder + "\\" + name).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// True when the reparse point open at `h` stands for another name (a
// link, a junction), which a folder of the run must not be; other reparse
// points (a synchronized folder's placeholders) are folders as any.
bool isLink(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Holds the folder at `path`: read sharing and write sharing, but no
// delete sharing, so that nobody renames, moves or deletes it while it is
// held. With `noLink`, a reparse point is opened as itself and refused when
// it is a link or junction. Returns INVALID_HANDLE_VALUE with *error
// otherwise.
HANDLE holdFolder(const std::wstring& path, bool noLink, std::string* error) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE h =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = reason(GetLastError());
    return h;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *error = reason(GetLastError());
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD a = info.dwFileAttributes;
  const bool link = noLink && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLink(h);
  if (link || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = link ? "a link is there, not a folder" : "a file is there, not a folder";
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// A new temporary file in the folder at `folder`, named in gTemporary;
// INVALID_HANDLE_VALUE with *error when none can be made. CREATE_NEW and
// FILE_FLAG_OPEN_REPARSE_POINT: an entry of that name, a link included, is
// never opened. Delete sharing lets the Ctrl-C handler delete it while it
// is open: it goes when the process does.
HANDLE makeTemporary(const std::string& folder, std::string* error) {
  static uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary =
        wide(folder + "\\" + temporaryName(GetCurrentProcessId(), counter++));
    if (temporary.size() + 1 > sizeof gTemporary / sizeof gTemporary[0]) {
      *error = "name too long";
      return INVALID_HANDLE_VALUE;
    }
    InterlockedExchange(&gHasTemporary, 0);
    temporary.copy(gTemporary, temporary.size());
    gTemporary[temporary.size()] = L'\0';
    const HANDLE h = CreateFileW(gTemporary, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      InterlockedExchange(&gHasTemporary, 1);
      return h;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
      *error = reason(e);
      return h;
    }
  }
  *error = "no temporary name is free";
  return INVALID_HANDLE_VALUE;
}

// The path that names the folder held at `h` now, links and the current
// folder resolved (\\?\C:\...), so that entries are made by the path of
// the folder held rather than by the path given, which a link swapped
// meanwhile could make name another; "" when the system cannot tell.
std::string finalPath(HANDLE h) {
  const DWORD size = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return "";
  std::wstring path(size, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, path.data(), size, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= size) return "";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

// A folder held by its handle (holdFolder), and the path that names it.
class WindowsFolder final : public HostFolder {
 public:
  WindowsFolder(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFolder() override { CloseHandle(handle_); }
  WindowsFolder(const WindowsFolder&) = delete;
  WindowsFolder& operator=(const WindowsFolder&) = delete;

  bool openFolder(const std::string& name, std::unique_ptr<HostFolder>* out,
                  std::string* error) const override;
  bool writeWhole(const std::string& name, const uint8_t* data, size_t size, bool replace,
                  std::string* error) const override;
  ReadBack readFile(const std::string& name, size_t limit, std::string* bytes,
                    std::string* error) const override;
  bool isEmpty(bool* empty, std::string* error) const override;

 private:
  const HANDLE handle_;
  const std::string path_;  // the path the handle keeps naming it
};

bool WindowsFolder::openFolder(const std::string& name, std::unique_ptr<HostFolder>* out,
                               std::string* error) const {
  if (refuseUnlessOneName(name, error)) return false;
  const std::string path = path_ + "\\" + name;
  const std::wstring w = wide(path);
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = reason(GetLastError());
    return false;
  }
  const HANDLE h = holdFolder(w, true, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  removeLeftovers(path);
  *out = std::make_unique<WindowsFolder>(h, path);
  return true;
}

bool WindowsFolder::writeWhole(const std::string& name, const uint8_t* data, size_t size,
                               bool replace, std::string* error) const {
  if (refuseUnlessOneName(name, error)) return false;
  static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
  (void)installed;
  const std::wstring target = wide(path_ + "\\" + name);
  if (!replace && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *error = "exists";
    return false;
  }
  const HANDLE h = makeTemporary(path_, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  DWORD e = 0;
  while (ok && size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(h, data, chunk, &written, nullptr) && written > 0;
    if (!ok) e = GetLastError();
    data += written;
    size -= written;
  }
  if (!CloseHandle(h) && ok) {
    ok = false;
    e = GetLastError();
  }
  // A rename replaces an entry of the name itself, a link included, and
  // never what a link points to.
  if (ok && !MoveFileExW(gTemporary, target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    ok = false;
    e = GetLastError();
  }
  if (!ok) DeleteFileW(gTemporary);
  InterlockedExchange(&gHasTemporary, 0);
  if (!ok) *error = reason(e);
  return ok;
}

HostFolder::ReadBack WindowsFolder::readFile(const std::string& name, size_t limit,
                                             std::string* bytes, std::string* error) const {
  if (refuseUnlessOneName(name, error)) return ReadBack::kError;
  const std::wstring path = wide(path_ + "\\" + name);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link of that name is opened as itself,
  // and refused below, never followed.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return ReadBack::kAbsent;
    *error = reason(e);
    return ReadBack::kError;
  }
  BY_HANDLE_FILE_INFORMATION info;
  ReadBack result = ReadBack::kRead;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    result = ReadBack::kNotAFile;
  } else if ((static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > limit) {
    result = ReadBack::kLarger;
  }
  bytes->clear();
  while (result == ReadBack::kRead) {
    char chunk[65536];
    const size_t want = std::min(sizeof chunk, limit + 1 - bytes->size());
    DWORD n = 0;
    if (!ReadFile(h, chunk, static_cast<DWORD>(want), &n, nullptr)) {
      *error = reason(GetLastError());
      result = ReadBack::kError;
    } else if (n == 0) {
      break;
    } else {
      bytes->append(chunk, n);
      if (bytes->size() > limit) result = ReadBack::kLarger;
    }
  }
  CloseHandle(h);
  return result;
}

bool WindowsFolder::isEmpty(bool* empty, std::string* error) const {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(wide(path_ + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    *error = reason(GetLastError());
    return false;
  }
  *empty = true;
  do {
    if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) {
      *empty = false;
      break;
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

class WindowsFileSystem final : public HostFileSystem {
 public:
  d88volume::NameRules nameRules() const override { return d88volume::kHostNameRules; }

  bool makeFolders(const std::string& path, std::string* error) const override {
    return makeHostFolders(path, error);
  }

  bool openFolder(const std::string& path, std::unique_ptr<HostFolder>* out,
                  std::string* error) const override {
    const HANDLE h = holdFolder(wide(path), false, error);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string held = finalPath(h);
    *out = std::make_unique<WindowsFolder>(h, held.empty() ? path : held);
    return true;
  }
};

}  // namespace

// Windows has no unnamed files: every file is written under a temporary
// name, whatever `unnamed` says.
std::unique_ptr<HostFileSystem> hostFileSystem(UnnamedFiles) {
  return std::make_unique<WindowsFileSystem>();
}

// False keeps Progress from drawing its line.
bool errorIsTerminal() { return false; }

}  // namespace d88cmd
