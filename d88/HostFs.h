// The host file-system calls d88 makes to write what it recovers, with a
// POSIX and a Windows side (HostFsPosix.cpp, HostFsWindows.cpp). Paths and
// names are UTF-8.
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
//   name there, or, where the file system has no unnamed files and to
//   replace a file, written under a temporary name and renamed within the
//   folder.
// - Windows: a folder is a handle opened without delete sharing and
//   without following a reparse point, refused when it is a link or a
//   junction. A folder held so cannot be renamed, moved or deleted, nor can
//   a folder above it while a handle below is open, so the path the system
//   gives for the handle of the folder asked for (links resolved) keeps
//   naming it, and so do the paths made from it: entries are made by those
//   paths (the premise of this side).
// Every name given is one name, never a path: a name that is empty, "." or
// "..", or holds a separator, is refused.
// The folder asked for itself (-C) is the user's path, links followed.
#ifndef D88_HOSTFS_H_
#define D88_HOSTFS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "d88volume/SavedNames.h"

namespace d88cmd {

// A folder held open, into which files and folders are made. Moves only.
class HostFolder {
 public:
  HostFolder() = default;
  ~HostFolder();  // lets the folder go
  HostFolder(HostFolder&& other) noexcept { *this = std::move(other); }
  HostFolder& operator=(HostFolder&& other) noexcept {
    if (this == &other) return *this;
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
    return *this;
  }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // Holds the existing folder at `path`, following links on the way.
  // Returns false with the system's reason in *error when it cannot.
  static bool open(const std::string& path, HostFolder* out, std::string* error);

  // Makes the folder `name` (one name, never a path) in this folder, or
  // takes the folder of that name that is there, and holds it in *out.
  // Never follows a link of that name: a link, a file or anything but a
  // folder is refused, false with the reason in *error.
  bool openFolder(const std::string& name, HostFolder* out, std::string* error) const;

  // Writes the `size` bytes at `data` to a new file in this folder and
  // names it `name` there once it is whole, so that the name never stands
  // for a short file: a failed write or an interrupt (Ctrl-C) leaves the
  // name as it was and no temporary file. Without `replace`, an entry
  // already named `name` stays, and the result is false with *error
  // "exists". Never follows a link of that name. Returns true when the
  // file is there whole.
  bool writeWhole(const std::string& name, const uint8_t* data, size_t size, bool replace,
                  std::string* error) const;

 private:
  void close();
  intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
  std::string path_;      // Windows: the path the handle keeps naming it
};

// Both sides' guard: true, with *error "not a name of its own", when
// `name` is not one name of its own (d88volume::isOneName), so that
// nothing is made outside the folder whatever a caller passes.
inline bool refuseUnlessOneName(const std::string& name, std::string* error) {
  if (d88volume::isOneName(name, d88volume::kHostNameRules)) return false;
  *error = "not a name of its own";
  return true;
}

// True when standard error is a terminal (for the progress line).
bool errorIsTerminal();

}  // namespace d88cmd

#endif  // D88_HOSTFS_H_
