// A file's health as d88 tells it, in a word. d88 writes every file whose
// first sector is whole, whatever its name (the names are made safe), so
// its words follow the file's sectors only.
#ifndef D88_HEALTH_H_
#define D88_HEALTH_H_

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "d88volume/Account.h"
#include "d88volume/FileRun.h"

namespace d88cmd {

enum Health {
  kComplete,    // written, every sector whole
  kGaps,        // written, some sectors zeros
  kSuspect,     // written, some sectors with an error status: bytes may be wrong
  kUnreadable,  // not written: the first sector is missing or short
  kEmpty,       // not written: the listed size is zero or below
  kHealthKinds
};

inline Health healthOf(int size, bool firstWhole, int missing, int errors) {
  if (size <= 0) return kEmpty;
  if (!firstWhole) return kUnreadable;
  if (missing > 0) return kGaps;
  return errors > 0 ? kSuspect : kComplete;
}
inline Health healthOf(const d88volume::FileAccount& f) {
  return healthOf(f.size, f.firstSectorWhole, f.missing, f.errors);
}
inline Health healthOf(int size, const d88volume::FileHealth& h) {
  return healthOf(size, h.steps > 0 && h.firstWhole, h.missing, h.errors);
}

inline const char* healthWord(Health h) {
  static const char* const kWords[] = {"complete", "gaps", "suspect", "unreadable", "empty"};
  return kWords[h];
}
inline bool isRecovered(Health h) { return h == kComplete || h == kGaps || h == kSuspect; }
inline bool isDamaged(Health h) { return h == kGaps || h == kSuspect || h == kUnreadable; }

// 1 after a read error; 2 when the image is cut short, a directory is read
// in part or a file is damaged; else 0.
inline int statusOf(const d88volume::ImageAccount& account) {
  int status = d88volume::accountStatus(account);
  if (status == 1) return 1;
  for (const auto& disk : account.disks) {
    for (const auto& f : disk.files) {
      if (isDamaged(healthOf(f))) status = 2;
    }
  }
  return status;
}

// The reason an image could not be opened, from accountPath's errno.
inline const char* openReason(int error) {
  return error != 0 ? std::strerror(error) : "not a regular file or block device";
}

}  // namespace d88cmd

#endif  // D88_HEALTH_H_
