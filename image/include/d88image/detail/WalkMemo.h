// WalkMemo: what walks from track starts found, kept so that the same
// records are not walked again. A part of D88Image, not meant for use on its
// own.
//
// Why the reader remembers at all. A sector is found as a controller finds
// it: the walk from the track's first record takes the first whose ID
// matches, and a track ends only by its records' sector counts or the end
// of the file. So a crafted image makes a plain reader walk the same
// records again and again: track entries that point into one long chain of
// junk records that no count ends (2 GiB hold 134 million), the sectors at
// its end, and directory slots that each name the whole disk; walked anew
// for every sector, such an image takes days. Three mechanisms answer it:
//  - a walk learns a whole side (SideScan): every number of the range on
//    the asked C, H and N, and a run reads a track's sectors from one walk.
//    Answers tracks read sector by sector;
//  - this memo, (track start, ID) to what the walk from that start finds: a
//    long walk's IDs it sought, and notes of the first record it passes for
//    each other ID a run may ask next (a side of a track index, a number of
//    the range). Answers starts shared by many tracks, and one disk found
//    again and again by the disk scan;
//  - the chain index (ChainIndex.h): from record 65,535 of a walk on no
//    count can end it, so what lies ahead depends on the record reached, not
//    on the start. Walks that run into one chain meet at its landmarks, and
//    one reading of the chain, each record read once, answers each at its
//    first landmark, whether the walks meet it further along or further
//    back; two chains met by turns have a reading each. Answers many
//    starts, of many disks, on one or two chains, in any order.
// Dropped: a channel for the last walk beside the sets (the run's side scan
// does its job, and a single read's walk is remembered whatever its
// length); tails per ID at a walk's first eight landmarks (walks that met
// the chain further along never reached them, and walked it to the end
// once per side: hours at 2 GiB); and forgetting a walk cut short by a
// read error (every file walked every track past a bad page again: 34.5 G
// record heads on 2 MiB).
//
// The premises that make the memo and the index exact are numbered in
// SectorFinder.cpp.
//
// Storage: kSets sets of kWays entries, each set in order of last use. A
// remembered entry (from a finished walk) gives way only to another, the least
// recently used first. A noted entry is the first record a walk met for an
// ID nobody asked for yet: noted only into a free way or one holding a note
// of an earlier walk, and an entry met again is claimed for the walk. So no
// note of a walk is pushed out during it, and an ID that found no way finds
// none for the rest of it: a note is always the first record for its ID. A
// lookup that finds a note makes it known. A walk cut short by a read error
// is remembered too: what it found, and for the rest where the read failed,
// which the reader reads again at each lookup (P5 in SectorFinder.cpp).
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
  static int setOf(int64_t start, uint32_t id) { return setOfKey(keyOf(start, id)); }

  // Forgets everything; the sets are cleared when next needed.
  void clear() { ready_ = false; }
  // Starts a new walk: later notes belong to it. A walk's tag is never one
  // that a note still held carries: when the tags run out, every note of
  // an earlier walk is dropped (once in 32,767 walks, a pass over the sets).
  void beginWalk() {
    walk_ = static_cast<uint16_t>((walk_ + 1) & kWalkMask);
    if (walk_ == 0) dropNotes();
  }

  // Looks up what the walk from `start` finds first for `id`; false when it
  // is not known. A hit becomes its set's most recently used, and known.
  // Sets *cut when the walk was cut short by a read error before it found
  // the ID: *out is then where the read failed (position and length).
  // Requires 0 < start < kPositionLimit (so for all calls below).
  bool find(int64_t start, uint32_t id, Found* out, bool* cut);
  // Remembers what a finished walk from `start` found for `id` (or, with
  // `cut`, where a read error cut it short before it did), pushing out the
  // set's least recently used entry when it is full.
  void remember(int64_t start, uint32_t id, Found found, bool cut = false);
  // Notes a record of the current walk from `start` carrying `id` (see
  // above). Must be called for a walk's records in walk order.
  void note(int64_t start, uint32_t id, Found found);

 private:
  static constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio
  static constexpr uint16_t kRemembered = 0x8000;
  static constexpr uint16_t kCut = kRemembered | 1;  // remembered, cut short
  static constexpr uint16_t kWalkMask = 0x7FFF;

  // Left uninitialized: the sets are cleared when first used, so that a
  // reader that never needs them never touches their pages.
  struct Entry {
    uint64_t key;  // start << 32 | id; 0 when free (a start is never 0)
    int32_t position;
    uint16_t dataSize;
    uint16_t tag;  // kRemembered, kCut, or the walk that noted it
  };

  static uint64_t keyOf(int64_t start, uint32_t id) {
    return static_cast<uint64_t>(start) << 32 | id;
  }
  // The sector numbers of one start and side lie in neighbouring sets, so
  // that the lookups of a track's sectors share cache lines.
  static int setOfKey(uint64_t key) {
    constexpr uint64_t kRecordBits = uint64_t{0xFF} << 16;
    const uint64_t side = ((key & ~kRecordBits) * kHashFactor) >> (64 - kSetBits);
    return static_cast<int>((side + ((key & kRecordBits) >> 16)) & (kSets - 1));
  }
  // The set of key, the sets cleared first when they are not yet.
  Entry* set(uint64_t key);
  // Moves way w of the set to the front, shifting those before it back.
  static void toFront(Entry* set, int w);
  // Frees every way that holds a note, and starts the tags again at 1.
  void dropNotes();

  uint16_t walk_ = 0;
  bool ready_ = false;  // the sets are cleared and may hold entries
  // A set to a cache line.
  alignas(64) Entry sets_[kSets][kWays];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_WALKMEMO_H_
