// What counts as damage of an image, and the exit status it gives: the one
// rule of d88info, d88 (ls, x, info, catalog), the package and the page.
#ifndef D88VOLUME_DAMAGE_H_
#define D88VOLUME_DAMAGE_H_

#include <cstdint>

#include "d88image/D88Image.h"
#include "d88volume/Directory.h"
#include "d88volume/WriteRule.h"

namespace d88volume {

// The exit statuses of every program but d88extract.
constexpr int kStatusWhole = 0;    // nothing damaged
constexpr int kStatusError = 1;    // an error: the image not read, or not read to its end
constexpr int kStatusDamaged = 2;  // something recovered is damaged

// The status of several images or runs together: an error over damage
// over success. Costs nothing.
constexpr int worseStatus(int a, int b) {
  if (a == kStatusError || b == kStatusError) return kStatusError;
  return a == kStatusDamaged || b == kStatusDamaged ? kStatusDamaged : kStatusWhole;
}

// True when the volume's directory was read in part: some of its sectors
// are there whole, but the run of them stops before the directory's end.
// A directory of which no sector is there is not damage: the disk is of
// another layout. Costs nothing.
bool directoryInPart(const DirectoryRead& read);

// True when a disk at `diskOffset` whose size field is `sizeField` ends
// past a file of `fileSize` bytes (-1: unknown, never past): the file is
// cut short inside that disk. Costs nothing.
constexpr bool endsPastFile(int64_t diskOffset, int32_t sizeField, int64_t fileSize) {
  return fileSize >= 0 && sizeField > 0 && diskOffset + sizeField > fileSize;
}

// What the read of an image found, as far as its exit status goes, and
// the details its reasons give (DamageReasons.h).
struct ImageFindings {
  bool readError = false;     // a read of the image failed
  bool cutShort = false;      // the file ends inside a disk
  int directoriesInPart = 0;  // disks whose directory was read in part
  int damagedFiles = 0;       // files whose outcome is damage (isDamage)
  int unverifiedFiles = 0;    // files checked against a folder and not verified

  // The details: none of them changes the status.
  int64_t readErrorAt = -1;  // the first byte of the image a read could not deliver
  int readErrorCode = 0;     // errno as the failed read left it (0: none given)
  int cutShortDisk = -1;     // the first disk (0-based) the file ends inside
  int64_t cutShortAt = 0;    // where the file ends, from that disk's start
  // Per disk (0-based), the directory sectors found whole when its
  // directory was read in part, 0 when it was not.
  int8_t directoryWholeSectors[d88::kMaxDisks] = {};
  int filesWith[kFileOutcomes] = {};  // the files listed, by outcome
};

// Counts a disk's directory read into `findings`: directoriesInPart and
// the disk's directoryWholeSectors when it was read in part. Costs nothing.
void noteDirectory(int disk, const DirectoryRead& read, ImageFindings* findings);

// Counts a listed file's outcome into `findings`: filesWith, and
// damagedFiles when it is damage. Costs nothing.
void noteFile(FileOutcome outcome, ImageFindings* findings);

// kStatusError after a read error; else kStatusDamaged when anything else
// is found; else kStatusWhole. Costs nothing.
int exitStatus(const ImageFindings& findings);

}  // namespace d88volume

#endif  // D88VOLUME_DAMAGE_H_
