// ChainIndex: where one long chain of records carries each ID, for the
// walks that reach it. A part of D88Image, not meant for use on its own.
//
// The problem: from index 65,535 on (kFreeIndex) no sector count can end a
// walk, so the rest of a walk is the same whatever start it came from: the
// chain of records from where it stands to a count of 0 or the end of the
// file. Walks from many starts, of many disks, can be made to meet one
// chain of 2 GiB, each walking it to the end for its own side.
//
// The mechanism: walks meet a chain at landmarks, the first record past
// each block boundary (kBlockShift); two walks that share a record share
// every landmark after it. At its first landmark a walk hands what it still
// seeks to the index. The index reads its chain once, in order, from the
// first landmark it was given (its origin), only as far as the walks so far
// needed, and keeps:
//  - the landmarks it passed (at most one per block, kMaxLandmarks);
//  - for each ID of its size code whose C and H name a track index (so for
//    every sector a run can step to), the last record read that carries it
//    and the one before that (`record` and `after`).
// For a landmark L of its own and such an ID, the first record at or after
// L that carries it is then:
//  - `record`, when after < L <= record;
//  - past what was read, when record < L (or none was read): the index
//    reads on, and none at all once the chain has ended;
//  - not known, when L <= after: an earlier one was overwritten.
// A walk whose landmark is not the index's, asks for another size code or
// meets the last case starts the index anew from its landmark. IDs of
// other sides are not held: their walks go on walking.
//
// Invariants (checked with assert): landmarks increase; an entry's `after`
// lies before its `record`; the index never reads past a read error (it is
// dropped, and the walk goes on by itself).
//
// Dropped: tails per ID at a walk's first few landmarks (see WalkMemo.h).
#ifndef D88IMAGE_DETAIL_CHAININDEX_H_
#define D88IMAGE_DETAIL_CHAININDEX_H_

#include <cstdint>

#include "d88image/D88Format.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/SideScan.h"

namespace d88::detail {

class ChainIndex {
 public:
  // Landmarks: the first record of a walk past each boundary of 256 KiB.
  static constexpr int kBlockShift = 18;
  static constexpr int kMaxLandmarks = static_cast<int>(kPositionLimit >> kBlockShift);
  // Sides held: (C, H) of track index 2C + H, H 0 or 1.
  static constexpr int kSides = DiskHeader::kTrackCount;
  static bool holds(int c, int h) { return (h == 0 || h == 1) && 2 * c + h < kSides; }

  // Forgets the chain.
  void clear() { origin_ = -1; }

  // At `landmark`, a record that a walk reached at index kFreeIndex or
  // later, the first past a block boundary: settles in *scan every number
  // of `pending` from what lies at and after the landmark. Requires
  // holds(scan->c(), scan->h()). Returns false, having settled nothing,
  // when a read error stopped the index. Each record head it reads counts
  // one in *headsRead.
  bool settle(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
              int64_t* headsRead);

 private:
  struct Entry {
    int32_t record;  // the last record read that carries the ID
    int32_t after;   // the one read before it; -1 when none
    uint16_t dataSize;
    uint16_t generation;  // the entry is the current chain's when it equals generation_
  };

  // Starts the index anew from `landmark`, for size code n.
  void begin(int64_t landmark, uint8_t n);
  bool isLandmark(int64_t pos) const;
  Entry* entry(int c, int h, int r) { return &table_[2 * c + h][r]; }
  bool current(const Entry& e) const { return e.generation == generation_; }
  // Reads on until every number of *waiting is settled in *found (and
  // removed from it), or the chain ends. Returns false on a read error.
  bool readOn(ReadWindow& window, NumberSet* waiting, SideScan* found, int64_t* headsRead);

  int64_t origin_ = -1;  // -1: no chain
  int64_t next_ = 0;     // the next record to read
  int64_t last_ = 0;     // the last record read
  bool ended_ = false;
  uint8_t n_ = 0;
  uint16_t generation_ = 0;
  bool ready_ = false;  // the table is cleared (left untouched until needed)
  int landmarkCount_ = 0;
  int32_t landmarks_[kMaxLandmarks];
  Entry table_[kSides][256];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_CHAININDEX_H_
