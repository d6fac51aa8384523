// A file system in memory that behaves as a Windows volume does for d88 x:
// names are compared without regard to case (by its own table, not by the
// volume library's key, so that it checks that key rather than repeats
// it), a name Windows refuses is refused, and a name already there is
// never replaced unless asked. A test runs the extraction with Windows'
// name rules against it on any host and reads back what was written.
#ifndef D88TEST_WINDOWSLIKEFILESYSTEM_H_
#define D88TEST_WINDOWSLIKEFILESYSTEM_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "HostFs.h"

namespace d88test {

// The reason a write to a full volume gives, as Windows words it.
constexpr const char* kDiskFull = "There is not enough space on the disk";

// The reason a refused name gives, as Windows words it.
constexpr const char* kRefusedName =
    "The filename, directory name, or volume label syntax is incorrect";

// Whether Windows holds `name` as the name of an entry: valid UTF-8, no
// control character or one of <>:"/\|?*, not ending in a dot or a space,
// not "." or "..", not a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// or without an extension).
bool windowsHolds(const std::string& name);

// Whether Windows takes the names `a` and `b` for one: the same once each
// letter of a small table of scripts (Latin, Greek, Cyrillic, full-width
// and Roman numerals, circled letters) is upper-cased.
bool sameOnWindows(const std::string& a, const std::string& b);

class WindowsLikeFileSystem final : public d88cmd::HostFileSystem {
 public:
  // An entry: a folder with its entries, or a file with its bytes, under
  // the name it was first made with.
  struct Entry {
    std::string name;
    bool folder = false;
    Bytes bytes;
    std::vector<std::unique_ptr<Entry>> entries;
  };

  d88volume::NameRules nameRules() const override { return d88volume::NameRules::kWindows; }
  // Any path makes one folder at the top, of that path.
  bool makeFolders(const std::string& path, std::string* error) const override;
  bool openFolder(const std::string& path, std::unique_ptr<d88cmd::HostFolder>* out,
                  std::string* error) const override;

  // The entry at `path` (names separated by '/', the first the whole path
  // given to makeFolders), or nullptr; names compared as Windows does.
  Entry* find(const std::string& top, const std::vector<std::string>& names) const;
  // Every file under the top folder `top`, by its path from there as the
  // names were made.
  std::map<std::string, Bytes> files(const std::string& top) const;

  // From now on the files written may hold `bytes` in all (-1: no limit);
  // a file that does not fit in what is left is refused as a full volume
  // refuses it (kDiskFull), and nothing of it is kept.
  void limitSpace(int64_t bytes) const { spaceLeft_ = bytes; }

 private:
  mutable std::vector<std::unique_ptr<Entry>> tops_;
  mutable int64_t spaceLeft_ = -1;
};

}  // namespace d88test

#endif  // D88TEST_WINDOWSLIKEFILESYSTEM_H_
