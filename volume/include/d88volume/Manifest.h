// The manifest d88 x leaves in each image's folder: which image the folder
// was made from, every file written there (its path in the folder, disk,
// slot, name bytes, health and SHA-256) and every listed file not written
// and why. It is what d88 check compares a folder with, and how a later
// d88 x into the folder knows it is the same image's, to resume there, or
// another's, never to write into. The document is doc/d88-manifest.md.
#ifndef D88VOLUME_MANIFEST_H_
#define D88VOLUME_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d88volume/WriteRule.h"

namespace d88volume {

// The manifest's name in the image's folder: hidden, like the files a
// folder's tools keep, and named for what made it.
constexpr char kManifestName[] = ".d88-manifest.json";

// The largest manifest a program reads, in bytes. That of the largest
// image (64 disks of 160 files, a few hundred bytes an entry) is some
// 3 MB: a larger file is no manifest d88 x wrote, and reading it would
// only cost memory.
constexpr size_t kMaxManifestBytes = 16u << 20;

// The document's version: a reader refuses a later one.
constexpr int kManifestVersion = 1;

// A file written into the folder.
struct ManifestFile {
  std::string path;       // in the image's folder, '/'-separated: "2 GAME/README.TXT"
  int disk = 0;           // 0-based, as the account's
  int slot = 0;           // 0-based place among the directory's slots
  std::string nameBytes;  // the listed name's bytes (in the document: hexadecimal)
  FileOutcome health = FileOutcome::kComplete;  // the outcome word
  int64_t size = 0;                             // the bytes written
  std::string sha256;                           // of those bytes, 64 lower-case hex digits
};

// A listed file not written: the outcome said so, the host refused it, or
// it was not chosen.
struct ManifestSkip {
  std::string path;  // the path it would have had in the folder, "" when none was formed
  int disk = 0;
  int slot = 0;
  std::string nameBytes;
  // The outcome word (unreadable, empty, nameRefused, systemRefusesName),
  // "excluded", or what the host said ("exists", "No space left on device").
  std::string reason;
};

struct Manifest {
  std::string imagePath;    // absolute, as the image was read
  int64_t imageSize = -1;   // bytes
  int64_t imageMtime = 0;   // its modification time, nanoseconds since 1970 (UTC)
  std::string imageSha256;  // of all its bytes
  // The image file as the host knew it when it was digested, so that a
  // later run may take the digest as it stands while none of these has
  // changed; 0 where unknown (and in a manifest written without them).
  int64_t imageChanged = 0;  // its status change time, nanoseconds since 1970 (UTC)
  uint64_t imageFileId = 0;  // its inode, or file index
  uint64_t imageDevice = 0;  // its device, or volume
  int64_t digestedAt = 0;    // when the digest began, nanoseconds since 1970 (UTC)
  // The run got to its end; false while it goes on, and after it stopped
  // (the files listed are then those written so far).
  bool finished = false;
  int status = 0;                    // the image's exit status, as d88 x gave it
  std::vector<std::string> reasons;  // damageReasons of that status
  std::vector<ManifestFile> files;
  std::vector<ManifestSkip> notWritten;
};

// The document for `manifest`: JSON, one member a line for files, ending in
// a newline. A path that is not UTF-8 (a name saved with its bytes as they
// are) is written with U+FFFD in "path" and as it is in "pathBytes"
// (hexadecimal), which parseManifest takes; a name's bytes are nameBytes.
// Costs a pass over the files.
std::string manifestJson(const Manifest& manifest);

// Reads the document `text` into *out. Returns false with *error ("not a
// manifest", "a later version (2)", the JSON's own message) when it is not
// one this version reads, or names what no image can hold: a file of a
// size past the volume's bytes or below 0, a disk or slot out of range;
// *out is then unspecified. Never throws.
bool parseManifest(const std::string& text, Manifest* out, std::string* error);

}  // namespace d88volume

#endif  // D88VOLUME_MANIFEST_H_
