/*
 * Gathers what was found wrong in an image into counters and derives the exit status from them.
 * The note functions are called once per directory or file, and exitStatus after the last of them.
 */
#include "d88volume/Damage.h"

namespace d88volume {

bool directoryInPart(const DirectoryRead& read) {
  return read.wholeSectors > 0 && read.runBytes < kDirectoryBytes;
}

void noteDirectory(int disk, const DirectoryRead& read, ImageFindings* findings) {
  if (!directoryInPart(read)) return;
  ++findings->directoriesInPart;
  // A disk number outside the array still counts above, but leaves no detail.
  if (disk >= 0 && disk < d88::kMaxDisks) {
    findings->directoryWholeSectors[disk] = static_cast<int8_t>(read.wholeSectors);
  }
}

void noteFile(FileOutcome outcome, ImageFindings* findings) {
  ++findings->filesWith[static_cast<int>(outcome)];
  if (isDamage(outcome)) ++findings->damagedFiles;
}

int exitStatus(const ImageFindings& findings) {
  // A read error outranks damage, whatever else was found.
  if (findings.readError) return kStatusError;
  const bool damaged = findings.cutShort || findings.directoriesInPart > 0 ||
                       findings.damagedFiles > 0 || findings.unverifiedFiles > 0;
  return damaged ? kStatusDamaged : kStatusWhole;
}

}  // namespace d88volume
