// The upper case a Windows file system compares names in: for each UTF-16
// code unit of the Basic Multilingual Plane, its simple uppercase
// (UnicodeData.txt's field 12) when that is in the plane too, else itself.
// Generated into UpcaseTable.cpp by scripts/make-upcase-table.py.
#ifndef D88VOLUME_UPCASETABLE_H_
#define D88VOLUME_UPCASETABLE_H_

#include <cstddef>
#include <cstdint>

namespace d88volume {

// Code points first..last (every one, or every second one when step is 2)
// map to themselves plus delta. Runs are in order and do not overlap.
struct UpcaseRun {
  uint16_t first;
  uint16_t last;
  int32_t delta;
  uint8_t step;
};

extern const UpcaseRun kUpcaseRuns[];
extern const size_t kUpcaseRunCount;

}  // namespace d88volume

#endif  // D88VOLUME_UPCASETABLE_H_
