// ChainIndex: where one long chain of records carries each ID, for the
// walks that reach it (see WalkMemo.h for why). A part of D88Image, not
// meant for use on its own.
//
// A walk at index kFreeIndex or later hands what it still seeks to the
// index at its first landmark: the first record past a block boundary.
// Walks that share a record share every landmark after it. The index reads
// its chain in order from the first landmark it was given (its origin),
// only as far as walks have needed, and keeps the landmarks it passed and,
// for each ID of its size code on a side of a track index (every sector a
// run can step to), the last record read that carries it and the one
// before (`last`, `previous`). For a landmark L of its own, the first
// record at or after L carrying such an ID is then `last` when previous <
// L <= last; lies past what was read when last < L or none was read (the
// index reads on; none once the chain has ended); and is not known when L
// <= previous. That case, a landmark not its own, or another size code starts
// the index anew from L. Other IDs are not held: their walks go on.
// A read error ends a reading like the end of the chain, for that walk
// only: what was read stays, and the next walk that needs more reads again
// from the record that could not be read.
// Invariants (assert): landmarks increase; `previous` lies before `last`.
#ifndef D88IMAGE_DETAIL_CHAININDEX_H_
#define D88IMAGE_DETAIL_CHAININDEX_H_

#include <cstdint>

#include "d88image/D88Format.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/SideScan.h"

namespace d88::detail {

class ChainIndex {
 public:
  // Blocks of 64 KiB: at most one landmark of a chain each.
  static constexpr int kBlockShift = 16;
  static constexpr int kMaxLandmarks = static_cast<int>(kPositionLimit >> kBlockShift);
  // The sides held: (C, H) of track index 2C + H, H 0 or 1.
  static constexpr int kSides = DiskHeader::kTrackCount;
  static bool holds(int c, int h) { return (h == 0 || h == 1) && 2 * c + h < kSides; }

  void clear() { origin_ = -1; }

  // Makes known in *scan each number of `pending` from the records at and after
  // `landmark`, the first record past a block boundary that a walk reached
  // at index kFreeIndex or later: where it is first found, or absent when
  // the chain ends or a read error stops the index before it. Requires
  // holds(scan->c, scan->h). Returns false when a read error stopped it.
  // Each head read counts one in *headsRead.
  bool answer(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
              int64_t* headsRead);

 private:
  struct Entry {
    int32_t last, previous;  // previous: -1 when none
    uint16_t dataSize;
    uint16_t generation;  // the current chain's when equal to generation_
  };

  void begin(int64_t landmark, uint8_t n);
  Entry& entry(int c, int h, int r) { return table_[2 * c + h][r]; }
  bool current(const Entry& e) const { return e.generation == generation_; }
  // Reads on until each number of *waiting is known in *found (and taken
  // out of *waiting), or the chain ends. Returns false on a read error.
  bool readOn(ReadWindow& window, NumberSet* waiting, SideScan* found, int64_t* headsRead);

  int64_t origin_ = -1;  // -1: no chain
  int64_t next_ = 0;     // the next record to read
  int64_t last_ = 0;     // the last record read
  bool ended_ = false;
  uint8_t n_ = 0;
  uint16_t generation_ = 0;
  bool ready_ = false;  // the table is cleared (untouched until needed)
  int landmarkCount_ = 0;
  int32_t landmarks_[kMaxLandmarks];
  Entry table_[kSides][256];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_CHAININDEX_H_
