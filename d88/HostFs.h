// The file system d88 x writes what it recovers into, as an interface:
// the host's own, with a POSIX and a Windows side (HostFsPosix.cpp,
// HostFsWindows.cpp), or one a test puts in its place. Paths and names are
// UTF-8.
//
// A run writes into folders that others may change while it goes on:
// someone able to write into the folder asked for could rename an image's
// folder and put a link to elsewhere in its place between two files. Had
// each file been created by its path, every later file would land in the
// link's target while the run reports it under the folder. So every
// folder is held open for as long as files are written into it, and
// everything below the folder asked for is reached through the folder
// held, never by a path looked up again:
// - POSIX: a folder is a descriptor (O_PATH where there is one: a folder
//   one may write into but not list can be held); a folder in it is made
//   with mkdirat and opened with openat(O_DIRECTORY | O_NOFOLLOW), so that
//   a link of that name is refused rather than followed; a file is written
//   unnamed (O_TMPFILE) in the folder's descriptor and linked under its
//   name there, or, where the file system has no unnamed files (or is
//   told not to use them) and to replace a file, written under a
//   temporary name and renamed within the folder, with a rename that
//   never replaces an entry unless asked to.
// - Windows: a folder is a handle opened without delete sharing and
//   without following a reparse point, refused when it is a link or a
//   junction. A folder held so cannot be renamed, moved or deleted, nor can
//   a folder above it while a handle below is open, so the path the system
//   gives for the handle of the folder asked for (links resolved) keeps
//   naming it, and so do the paths made from it: entries are made by those
//   paths (the premise of this side). A file is written under a temporary
//   name and moved to its name, which never replaces an entry unless asked
//   to; Windows' own rules decide which names are one (case-blind).
// - A test's file system holds what it is given in memory, following the
//   rules it names (a Windows-like one on Linux, say), so that the writes
//   and names of a run on another host are tested on this one.
// A file written under a temporary name is named .d88-unfinished-PID-N
// (the writing process's id, a count): it says what it is to whoever finds
// it. A run removes its temporary file when it is stopped by any signal
// that can be caught (interrupt, termination, hang-up, quit, a closed
// pipe; on Windows Ctrl-C, Ctrl-Break and the console's closing), then
// ends by that signal; a signal its caller set to be ignored stays
// ignored, and a file-size limit (SIGXFSZ, ignored) is a write error. What
// a run that could not remove it left (killed outright, the machine gone)
// is removed by the next run that opens that folder by name, but only
// once its writer is gone: no process of that id lives (on POSIX, nor does
// anyone hold the lock each writer keeps on its file, which also covers a
// writer of another PID namespace sharing the folder). A reused id keeps
// the file until that process has ended too: a live run's file is never
// removed.
// Every name given is one name, never a path: a name that is empty, "." or
// "..", or holds a separator, is refused.
// The folder asked for itself (-C) is the user's path, links followed.
#ifndef D88_HOSTFS_H_
#define D88_HOSTFS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "d88volume/SavedNames.h"

namespace d88cmd {

// A folder held open, into which files and folders are made; it lets the
// folder go when destroyed. Whatever a name given, nothing is made outside
// the folder.
class HostFolder {
 public:
  virtual ~HostFolder() = default;

  // Makes the folder `name` (one name, never a path) in this folder, or
  // takes the folder of that name that is there, and holds it in *out.
  // Never follows a link of that name: a link, a file or anything but a
  // folder is refused, false with the reason in *error. Removes the
  // temporary files that runs now gone left in the folder taken (see
  // above); costs a listing of it.
  virtual bool openFolder(const std::string& name, std::unique_ptr<HostFolder>* out,
                          std::string* error) const = 0;

  // Writes the `size` bytes at `data` to a new file in this folder and
  // names it `name` there once it is whole, so that the name never stands
  // for a short file: a failed write (a full disk, a file-size limit) or a
  // signal that stops the run leaves the name as it was and no temporary
  // file. Without `replace`, an entry
  // already named `name` (on Windows: a name that is the same to the file
  // system) stays, and the result is false with *error "exists". Never
  // follows a link of that name. Returns true when the file is there whole.
  virtual bool writeWhole(const std::string& name, const uint8_t* data, size_t size, bool replace,
                          std::string* error) const = 0;

  // Reads the regular file `name` in this folder back into *bytes, when it
  // holds at most `limit` bytes: kRead. kAbsent when no entry has that
  // name; kLarger when the file holds more than `limit` bytes (*bytes then
  // unspecified); kNotAFile for a folder, a link (never followed) or
  // anything but a regular file; kError with the reason in *error when it
  // cannot be read. Reads at most `limit` + 1 bytes.
  enum class ReadBack { kRead, kAbsent, kLarger, kNotAFile, kError };
  virtual ReadBack readFile(const std::string& name, size_t limit, std::string* bytes,
                            std::string* error) const = 0;

  // Sets *empty to whether this folder holds no entry. Returns false with
  // the reason in *error when it cannot be listed. Reads at most one entry
  // past "." and "..".
  virtual bool isEmpty(bool* empty, std::string* error) const = 0;
};

// A file system files are written into: where folders are held, and the
// rules its names follow.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // The rules of the names it holds, by which names are made for it.
  virtual d88volume::NameRules nameRules() const = 0;

  // Makes the folder at `path` and its parents where they are not there.
  // Returns false with the reason in *error when it cannot.
  virtual bool makeFolders(const std::string& path, std::string* error) const = 0;

  // Holds the existing folder at `path`, following links on the way.
  // Returns false with the system's reason in *error when it cannot.
  virtual bool openFolder(const std::string& path, std::unique_ptr<HostFolder>* out,
                          std::string* error) const = 0;
};

// Whether the host's file system writes a new file unnamed where the file
// system offers it (Linux's O_TMPFILE), or always under a temporary name,
// as where it offers none (vfat, Windows).
enum class UnnamedFiles { kWhereOffered, kNever };

// The host's file system, following the host's name rules
// (d88volume::kHostNameRules). Holds nothing until a folder is opened.
std::unique_ptr<HostFileSystem> hostFileSystem(UnnamedFiles unnamed = UnnamedFiles::kWhereOffered);

// The name of a temporary file, .d88-unfinished-PID-N, in both host sides'
// words: `pid` the writing process's id, `count` its count of them.
inline std::string temporaryName(uint64_t pid, uint64_t count) {
  return ".d88-unfinished-" + std::to_string(pid) + "-" + std::to_string(count);
}

// True when `name` is a temporary file's name (temporaryName's, each
// number 1 to 10 digits, nothing more), with the writer's process id in
// *pid; false for any other name, which a run never removes.
inline bool isTemporaryName(const std::string& name, uint64_t* pid) {
  static const std::string prefix = ".d88-unfinished-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  // The number at `at`, its end in *end; false when there is none.
  const auto number = [&](size_t at, size_t* end, uint64_t* value) {
    *value = 0;
    size_t i = at;
    for (; i < name.size() && i - at < 10 && name[i] >= '0' && name[i] <= '9'; ++i) {
      *value = *value * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    *end = i;
    return i > at;
  };
  size_t pidEnd = 0, countEnd = 0;
  uint64_t count = 0;
  if (!number(prefix.size(), &pidEnd, pid)) return false;
  if (pidEnd >= name.size() || name[pidEnd] != '-') return false;
  return number(pidEnd + 1, &countEnd, &count) && countEnd == name.size();
}

// Both host sides' guard: true, with *error "not a name of its own", when
// `name` is not one name of its own (d88volume::isOneName), so that
// nothing is made outside the folder whatever a caller passes.
inline bool refuseUnlessOneName(const std::string& name, std::string* error) {
  if (d88volume::isOneName(name, d88volume::kHostNameRules)) return false;
  *error = "not a name of its own";
  return true;
}

// Both host sides' HostFileSystem::makeFolders: the folder at `path` and
// its parents made where they are not there.
inline bool makeHostFolders(const std::string& path, std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::u8path(path), made);
  if (made) *error = made.message();
  return !made;
}

// True when standard error is a terminal (for the progress line).
bool errorIsTerminal();

}  // namespace d88cmd

#endif  // D88_HOSTFS_H_
