// d88's everyday commands: ls and x, each over several images in turn.
#ifndef D88_COMMANDS_H_
#define D88_COMMANDS_H_

#include <cstring>
#include <string>
#include <vector>

#include "Select.h"
#include "d88volume/Damage.h"
#include "d88volume/LooksLikeD88.h"

namespace d88cmd {

class HostFileSystem;  // HostFs.h

// Exit statuses of every command: the volume's, and an error also for a
// wrong line or a file not written.
constexpr int kAllComplete = d88volume::kStatusWhole;
constexpr int kError = d88volume::kStatusError;
constexpr int kDamaged = d88volume::kStatusDamaged;

// The worse of two statuses: an error over damage over success.
inline int worse(int a, int b) { return d88volume::worseStatus(a, b); }

// The reason an image could not be opened, from the open's errno.
using d88volume::openReason;

// d88 ls: per image and disk a heading, per file its size, outcome and
// name; a line of totals. With `json`, one document: the accounts (of
// d88's writes). An image that is not a D88 image is refused, with status
// 1, unless `force`.
int listImages(const std::vector<std::string>& images, bool json, bool force);

struct ExtractOptions {
  std::string dir = ".";   // each image goes into a folder of its own here
  bool overwrite = false;  // replace files that are there and differ
  bool rawNames = false;   // the names' bytes as they are
  bool force = false;      // read an image that is not a D88 image too
  bool quiet = false;      // no line per file
  bool json = false;       // one JSON document on standard output, in place of the lines
  Selection select;        // the files written; the others are "excluded"
};

// d88 x: each image into DIR/STEM in `fs` (for an image found under a
// folder given, DIR/RELATIVE/STEM, its folders below the one given kept),
// a folder per disk when more than one disk has files; every file
// options.select chooses under the name `fs`'s rules give it, whole or not
// at all (the others are not read; their names are given all the same, so
// that a file's name does not depend on the choice), and the folder's
// manifest (d88volume/Manifest.h) written before the first file and again
// at the end. A folder that holds a manifest of the same image (by its
// SHA-256) is resumed: a file already there with the bytes the image gives
// is left (up to date), one that differs is kept and told (replaced with
// options.overwrite). A folder made from another image, one without a
// manifest that is not empty, or a file of that name, is never written
// into: the first free STEM (N) is used. An image that is not a D88 image
// is refused (no folder made), with status 1, unless options.force.
// Returns the exit status; prints the lines and the messages. Its memory
// is that of one image, whatever the number of images.
int extractImages(const std::vector<std::string>& images, const ExtractOptions& options,
                  const HostFileSystem& fs);

}  // namespace d88cmd

#endif  // D88_COMMANDS_H_
