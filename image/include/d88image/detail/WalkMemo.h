// WalkMemo: what walks from track starts found, kept so that the same
// records are not walked again. A part of D88Image, not meant for use on its
// own.
//
// Why the reader remembers at all. A sector is found the way a controller
// finds it: the walk from the track's first record takes the first record
// whose ID matches, and a track ends only by its records' sector counts or
// the end of the file. So a crafted image can make a plain reader walk the
// same records again and again: track entries that all point into one long
// chain of junk records that no count ends (a chain of 2 GiB holds 134
// million records), the real sectors at its end, and directory slots that
// each name the whole disk. Walked anew for every sector, one such image
// would take days. Three mechanisms answer it, each for one kind of image:
//
//  - A walk settles a whole side at once: every sector number of the range
//    on the asked C, H and N, not only the asked one (SideScan), and a run
//    reads all of a track's sectors from that one walk. Answers a track of
//    many sectors read one by one.
//  - This memo: (track start, ID) to what the walk from that start finds,
//    in fixed storage. A walk's settled IDs are remembered when the walk
//    was long; and the walk notes the first record it passes for each
//    other ID that a run may ask next (a side of a track index, a number of
//    the range), so that a track start shared by many track entries is
//    walked once, not once per side. Answers shared starts and the same
//    disk found again and again by the disk scan.
//  - The chain index (ChainIndex.h): past 65,535 records no sector count
//    can end a walk, so the rest of a walk depends only on the record it has
//    reached, not on where it started. Walks from different starts that run
//    into one chain meet at the same landmarks (the first record past each
//    256 KiB boundary), and one index of the chain, read once from where the
//    first walk met it, answers every later walk at its first landmark.
//    Answers many starts, and many disks, on one long chain.
//
// Dropped: remembering the last walk apart from the sets (a side scan held
// by the run does that job), and tails left per ID at a walk's first few
// landmarks (later walks that met the chain further along never reached
// them, and walked to the chain's end once per side: hours at 2 GiB).
//
// The memo's storage: kSets sets of kWays entries, each set kept in order
// of last use. Two kinds of entries:
//  - settled: remembered after a walk that settled the ID (found, or walked
//    to its end without finding it); they give way only to other settled
//    entries, the least recently used first;
//  - noted: records seen on a walk that nobody has asked for yet. A walk
//    notes the first record it meets for an ID, and only into a free way or
//    one holding a noted entry of an earlier walk; an entry it meets again
//    is claimed for it. So an entry noted or claimed on a walk is never
//    pushed out during that walk, and an ID that found no way finds none for
//    the rest of it: what is noted is always the first record for its ID. A
//    lookup that finds a noted entry makes it settled.
#ifndef D88IMAGE_DETAIL_WALKMEMO_H_
#define D88IMAGE_DETAIL_WALKMEMO_H_

#include <cstdint>

#include "d88image/D88Format.h"
#include "d88image/detail/SideScan.h"

namespace d88::detail {

class WalkMemo {
 public:
  static constexpr int kWays = 4;
  static constexpr int kSetBits = 14;
  static constexpr int kSets = 1 << kSetBits;

  // The set that (start, id) belongs to, 0..kSets-1.
  static int setOf(int64_t start, uint32_t id) {
    return static_cast<int>((keyOf(start, id) * kHashFactor) >> (64 - kSetBits));
  }

  // Forgets everything. The sets are cleared when next needed.
  void clear() { ready_ = false; }

  // Starts a new walk: later notes belong to it.
  void beginWalk() { walk_ = static_cast<uint16_t>((walk_ + 1) & kWalkMask); }

  // Looks up what the walk from `start` finds first for `id`. Returns false
  // when it is not known. A hit becomes its set's most recently used, and
  // settled. Requires 0 < start < kPositionLimit.
  bool find(int64_t start, uint32_t id, Found* out);

  // Remembers what a finished walk from `start` settled for `id`, pushing
  // out the set's least recently used entry when it is full.
  void remember(int64_t start, uint32_t id, Found found);

  // Notes a record seen on the current walk from `start` carrying `id`,
  // when the ID is not known for that start yet and a way is free (see
  // above). Must be called for a walk's records in walk order.
  void note(int64_t start, uint32_t id, Found found);

 private:
  static constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio
  static constexpr uint16_t kSettled = 0x8000;
  static constexpr uint16_t kWalkMask = 0x7FFF;

  // Left uninitialized: the sets are cleared when first used, so that a
  // reader that never needs them never touches their pages.
  struct Entry {
    uint64_t key;  // start << 32 | id; 0 when free (a start is never 0)
    int32_t record;
    uint16_t dataSize;
    uint16_t tag;  // kSettled, or the walk that noted it
  };

  static uint64_t keyOf(int64_t start, uint32_t id) {
    return (static_cast<uint64_t>(start) << 32) | id;
  }
  // The set of key; clears the sets first when they are not yet.
  Entry* set(uint64_t key);
  // Moves way w of the set to the front, shifting those before it back.
  static void toFront(Entry* set, int w);

  uint16_t walk_ = 0;
  bool ready_ = false;  // the sets are cleared and may hold entries
  Entry sets_[kSets][kWays];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_WALKMEMO_H_
