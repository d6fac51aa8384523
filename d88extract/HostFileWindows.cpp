// The host file calls on Windows.
//
// A name's bytes are taken as Shift_JIS, the character set of the disks'
// own names, and turned into the UTF-16 name that Windows stores, whatever
// the system's code page; a name that is not valid Shift_JIS is taken in the
// system's code page instead.
#include <windows.h>

#include "HostFile.h"

namespace d88extract {
namespace {

constexpr UINT kShiftJis = 932;
// A formed name has at most 12 bytes, so at most 12 UTF-16 units.
constexpr int kWideNameSize = 16;
constexpr DWORD kPathSize = MAX_PATH * 4;

// Converts name into wide (kWideNameSize units). Returns false when it
// cannot be converted or does not fit.
bool wideName(const char* name, wchar_t* wide) {
  if (MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameSize) > 0) {
    return true;
  }
  return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kWideNameSize) > 0;
}

HostFileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  HostFileIdentity id;
  id.known = true;
  id.volume = info.dwVolumeSerialNumber;
  id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// A regular file on a disk: not a console or other device, not a link, not
// a directory. Fills info for the identity check.
bool isPlainDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) &&
         (info->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// The path that a handle finally refers to, after every link on the way, in
// path (kPathSize units). Returns its length, 0 when it cannot be told.
DWORD finalPath(HANDLE h, wchar_t* path) {
  const DWORD n = GetFinalPathNameByHandleW(h, path, kPathSize, FILE_NAME_NORMALIZED);
  return n < kPathSize ? n : 0;
}

// The length of path without its last component and the separator before
// it; 0 when it has none.
DWORD parentLength(const wchar_t* path, DWORD length) {
  while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
  return length > 0 ? length - 1 : 0;
}

// True when the file open at h lies in the current directory itself, so
// that no link of any kind, the host's own included, led the name outside.
bool inCurrentDirectory(HANDLE h) {
  wchar_t file[kPathSize], here[kPathSize];
  const DWORD fileDirLength = parentLength(file, finalPath(h, file));
  if (fileDirLength == 0) return false;
  const HANDLE dir = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  DWORD hereLength = finalPath(dir, here);
  CloseHandle(dir);
  // The root of a drive keeps its closing separator; other directories do not.
  if (hereLength > 0 && (here[hereLength - 1] == L'\\' || here[hereLength - 1] == L'/')) {
    --hereLength;
  }
  return hereLength > 0 &&
         CompareStringOrdinal(here, static_cast<int>(hereLength), file,
                              static_cast<int>(fileDirLength), TRUE) == CSTR_EQUAL;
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

HostFileIdentity openFileIdentity(intptr_t handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) {
    return HostFileIdentity();
  }
  return identityOf(info);
}

bool writeHostFile(const char* name, const uint8_t* data, size_t size,
                   const HostFileIdentity& keep) {
  wchar_t wide[kWideNameSize];
  if (!wideName(name, wide)) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it
  // points to; it is then refused. Only a file that was there already can
  // be the image.
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  constexpr DWORD kAccess = GENERIC_WRITE | DELETE;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = CreateFileW(wide, kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, kFlags, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE && isPlainDiskFile(h, &info);
  if (ok && !inCurrentDirectory(h)) {
    discard(h);
    ok = false;
  }
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Examined before anything is cut: it must be a plain file and not the
    // image being read.
    h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags, nullptr);
    ok = h != INVALID_HANDLE_VALUE && isPlainDiskFile(h, &info) && inCurrentDirectory(h);
    if (ok) {
      const HostFileIdentity id = identityOf(info);
      ok = !(keep.known && id.volume == keep.volume && id.file == keep.file) && SetEndOfFile(h);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  ok = ok && writeAll(h, data, size);
  if (!CloseHandle(h)) ok = false;
  return ok;
}

}  // namespace d88extract
