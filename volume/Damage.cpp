#include "d88volume/Damage.h"

namespace d88volume {

bool directoryInPart(const DirectoryRead& read) {
  return read.wholeSectors > 0 && read.runBytes < kDirectoryBytes;
}

int exitStatus(const ImageFindings& findings) {
  if (findings.readError) return kStatusError;
  const bool damaged = findings.cutShort || findings.directoriesInPart > 0 ||
                       findings.damagedFiles > 0 || findings.unverifiedFiles > 0;
  return damaged ? kStatusDamaged : kStatusWhole;
}

}  // namespace d88volume
