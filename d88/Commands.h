// d88's everyday commands: ls and x, each over several images in turn.
#ifndef D88_COMMANDS_H_
#define D88_COMMANDS_H_

#include <string>
#include <vector>

namespace d88cmd {

class HostFileSystem;  // HostFs.h

// Exit statuses of every command.
constexpr int kAllComplete = 0;
constexpr int kError = 1;    // a wrong line, an image that cannot be read, a file not written
constexpr int kDamaged = 2;  // something recovered is damaged

// The worse of two statuses: an error over damage over success.
inline int worse(int a, int b) {
  if (a == kError || b == kError) return kError;
  return a == kDamaged || b == kDamaged ? kDamaged : kAllComplete;
}

// d88 ls: per image and disk a heading, per file its size, health and
// name; a line of totals. With `json`, one document: the accounts.
int listImages(const std::vector<std::string>& images, bool json);

struct ExtractOptions {
  std::string dir = ".";   // each image goes into a folder of its own here
  bool overwrite = false;  // replace files that are there
  bool rawNames = false;   // the names' bytes as they are
};

// d88 x: each image into DIR/STEM in `fs`, a folder per disk when more
// than one disk has files; every file under the name `fs`'s rules give it,
// whole or not at all. Returns the exit status; prints the lines and the
// messages.
int extractImages(const std::vector<std::string>& images, const ExtractOptions& options,
                  const HostFileSystem& fs);

}  // namespace d88cmd

#endif  // D88_COMMANDS_H_
