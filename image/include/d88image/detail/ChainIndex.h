// ChainIndex: where long chains of records carry each ID, for the walks
// that reach them (see WalkMemo.h for why). A part of D88Image, not meant
// for use on its own.
//
// A walk at index kFreeIndex or later hands what it still seeks to the
// index at its first landmark: the first record past a block boundary.
// Walks that share a record share every record after it, and every
// landmark after the next boundary.
//
// The index holds up to kChains readings, each of one chain: read in order
// from its origin (the earliest landmark it was given), only as far as
// walks have needed, keeping the landmarks it passed and, for each ID of
// its size code on a side of a track index (every sector a run can step
// to) or on one of up to kExtraSides other sides that walks asked for
// (reading begun anew for each new one), the first record read that
// carries it and the last two (`first`,
// `previous`, `last`). For a landmark L of the reading, the first record
// at or after L carrying such an ID is then `first` when L <= first,
// `last` when previous < L <= last; lies past what was read when last < L
// or none was read (the reading goes on; none once the chain has ended);
// and is not known when first < L <= previous.
//
// Every reading that has L among its landmarks tells what its table can,
// number by number, and then reads on for the numbers it has not met since
// L (their first record lies past what it read); one reading may so tell
// one number and another the rest.
//
// Which mechanism answers which order of walks:
//  - walks that meet a chain further along than before: the landmark is
//    the reading's, and it reads on as far as they need;
//  - a walk that meets it further back (track starts in reverse order,
//    disks stored in reverse): a reading whose origin lies after L is
//    extended back to L. The records from L are read until one reaches the
//    origin itself; from there on the chain is the one read (P1 in
//    SectorFinder.cpp), so the earlier records only go in front of what is
//    held, each read once however many walks come back;
//  - walks that meet several chains by turns (tracks on two chains that
//    interleave): a reading per chain, the least recently used making way;
//  - walks that meet two chains by turns further back each time: the
//    nearest origin after L may be the other chain's, whose extension would
//    fail and drop it. When a second reading is held, the records from L
//    are first read as far as the farthest origin after L to find the one
//    they reach, and that one is extended (the records of an extension are
//    so read twice, once in all); when the other is unused, the reading
//    that failed is begun again at its own origin and L's chain takes the
//    unused one;
//  - walks whose IDs a reading has met more than once before L (copies
//    along the chain, met in any order): the reading cannot tell them
//    (first < L <= previous), and only those numbers go to a reading begun
//    at L, in place of the least recently used that told this walk
//    nothing; it reads on only until it meets them, which lies before
//    `previous`, while the other reading tells the rest.
//  - walks met further back each time, each of 65,535 records or more:
//    an extension back to the last walk's landmark passes that walk's
//    records. The records the last two walks passed from index
//    WalkStretch::kFrom on are kept (WalkStretch.h); an extension that
//    reaches the first of them takes them in as read and goes on after
//    the last, so that each walk's records are read about once, not once
//    by the walk and again by the extension after it.
// A walk that fits no reading (a landmark not its own, or an extension
// that passes every origin after L without meeting one: another chain)
// begins a reading at L, in place of the least recently used one.
// Dropped: readings that start anew at every walk further back (the work
// grew with the square of the chain), one reading for all chains, a walk
// answered by one reading only (copies had the chain read again from L to
// its end for every walk), and extending the reading of the nearest origin
// whatever its chain (two chains met in reverse by turns dropped each
// other's readings at every walk).
// A read error ends a reading like the end of the chain, for that walk
// only: what was read stays, and the next walk that needs more reads again
// from the record that could not be read. An extension that meets a read
// error is not kept.
// Invariants (assert): a reading's landmarks increase; its origin is the
// first of them; `first` <= `last` and `previous` < `last` where set.
#ifndef D88IMAGE_DETAIL_CHAININDEX_H_
#define D88IMAGE_DETAIL_CHAININDEX_H_

#include <cstdint>

#include "d88image/D88Format.h"
#include "d88image/detail/ReadWindow.h"
#include "d88image/detail/RecordCursor.h"
#include "d88image/detail/SideScan.h"
#include "d88image/detail/WalkStretch.h"

namespace d88::detail {

class ChainIndex {
 public:
  // Blocks of 64 KiB: at most one landmark of a chain each, read forward.
  static constexpr int kBlockShift = 16;
  static constexpr int kMaxLandmarks = static_cast<int>(kPositionLimit >> kBlockShift);
  // The readings held at once.
  static constexpr int kChains = 2;
  // The sides always held: (C, H) of track index 2C + H, H 0 or 1.
  static constexpr int kSides = DiskHeader::kTrackCount;
  static bool holds(int c, int h) { return (h == 0 || h == 1) && 2 * c + h < kSides; }
  // And up to this many other sides per reading, as walks need them.
  static constexpr int kExtraSides = 4;

  void clear() {
    for (Reading& reading : readings_) reading.origin = -1;
    for (WalkStretch& stretch : stretches_) stretch.clear();
  }

  // Where a walk keeps the records it passes (WalkStretch.h): emptied, and
  // not one an extension may take in until stretchEnded. The index holds
  // the two stretches ended last, for an extension that meets the first
  // record of either takes in its records without reading them.
  WalkStretch& recordStretch() {
    WalkStretch& stretch = stretches_[1 - newest_];
    stretch.clear();
    return stretch;
  }
  // Ends the stretch recordStretch gave, keeping it when `whole` (the walk
  // met no read error) and it holds any record.
  void stretchEnded(bool whole) {
    WalkStretch& stretch = stretches_[1 - newest_];
    stretch.end(whole);
    if (stretch.first >= 0) newest_ = 1 - newest_;
  }

  // Makes known in *scan each number of `pending` from the records at and after
  // `landmark`, the first record past a block boundary that a walk reached
  // at index kFreeIndex or later: where it is first found, or absent when
  // the chain ends or a read error stops the index before it. Returns false
  // when a read error stopped it.
  // Each head read counts one in *headsRead.
  bool answer(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
              int64_t* headsRead);

 private:
  struct Told {
    bool known = false;
    Found found = kAbsent;
  };
  struct Entry {
    int32_t first, previous, last;  // previous: -1 when none
    uint16_t firstSize, lastSize;
    uint16_t generation;  // the reading's when equal to its generation
  };
  struct Reading {
    int64_t origin = -1;  // -1: none
    int64_t next = 0;     // the next record to read
    int64_t last = 0;     // the last record read
    bool ended = false;
    uint8_t n = 0;
    uint16_t generation = 0;
    bool ready = false;  // the table is cleared (untouched until needed)
    uint64_t used = 0;   // when it last answered
    // The landmarks, landmarks[front..back), in order. The origin starts in
    // the middle, so that an extension has room in front.
    int front = 0, back = 0;
    int32_t landmarks[2 * kMaxLandmarks];
    uint16_t extras[kExtraSides] = {};  // C | H << 8, held longest first
    int extraCount = 0;
    Entry table[kSides + kExtraSides][256];

    // The table's row for side (C, H): 2C + H for a side always held, one
    // after kSides for an extra side; -1 when the reading holds neither.
    int row(int c, int h) const;
    // The entry of the cursor's record's ID; null when the reading holds no
    // row for its side or its size code is another.
    Entry* entryOf(const RecordCursor& cursor);
    Entry& entry(int side, int r) { return table[side][r]; }
    bool current(const Entry& e) const { return e.generation == generation; }
    // Makes the record at `at` the last read that carries e's ID.
    void append(Entry& e, int32_t at, uint16_t size);
    bool hasLandmark(int64_t landmark) const;
    // The row of side (C, H) for size code `size`; -1 when the reading
    // holds none or is of another size code (or no reading).
    int fits(uint8_t size, int c, int h) const;
    // What the table tells of number r on row `side` from one of its
    // landmarks L: the first record at or after L that carries it, absent
    // when none does and the chain has ended; not known when the reading
    // has not read that far, or first < L <= previous.
    Told tell(int64_t landmark, int r, int side);
    // first < L <= previous: the table cannot tell r from L.
    bool unknown(int64_t landmark, int r, int side);
  };
  enum class Extension { kJoined, kApart, kFailed };

  // Begins `reading` anew at landmark L, for size code n, holding side
  // (C, H) among its rows.
  static void begin(Reading& reading, int64_t landmark, uint8_t n, int c, int h);
  // Makes known in *scan, and takes out of *waiting, each number that a
  // reading which has L among its landmarks tells.
  void tellFromAll(int64_t landmark, NumberSet* waiting, SideScan* scan);
  // Has each reading that has L among its landmarks, and whose chain goes
  // on, read on for the numbers of *waiting it has not met since L (taken
  // out of *waiting, made known in *scan). Returns false on a read error.
  bool readOnFromAll(ReadWindow& window, int64_t landmark, NumberSet* waiting, SideScan* scan,
                     int64_t* headsRead);
  // The reading to answer the rest of *waiting from L with (numbers that no
  // reading which has L can tell): one extended back to L, or one begun at
  // L in place of the
  // least recently used that answered nothing since `before`. Null when an
  // extension met a read error.
  Reading* readingFor(ReadWindow& window, int64_t landmark, uint64_t before, SideScan* found,
                      NumberSet* waiting, int64_t* headsRead);
  // Reads the records from L up to the farthest origin of ahead[0..count)
  // to find the one L's chain reaches: what an extension needs when more
  // than one reading lies ahead (the nearest may be another chain's).
  // Returns the one whose origin the records from L reach; null when none
  // is, or when a read error stops the records before one.
  static Reading* joining(ReadWindow& window, int64_t landmark, Reading* const* ahead, int count,
                          int64_t* headsRead);
  // Reads the records from L up to the reading's origin into it. Joined:
  // the records from L reach the origin, which is now L; the numbers of
  // *waiting found before the origin are known in *found. Apart or failed
  // (a read error): the reading is dropped.
  Extension extend(Reading& reading, ReadWindow& window, int64_t landmark, NumberSet* waiting,
                   SideScan* found, int64_t* headsRead);
  // Makes the cursor's record known in *found, and takes its number out of
  // *waiting, when it is on found's side and its number is waiting.
  static void takeIfWaiting(const RecordCursor& cursor, Found here, NumberSet* waiting,
                            SideScan* found);
  // As takeIfWaiting, for a record of a stretch.
  static void takeIfWaiting(const WalkStretch::Record& record, NumberSet* waiting, SideScan* found);
  // Puts the record (of the reading's size code), met by an extension
  // before the reading's origin `join`, in front of those from the origin
  // on, and takes it as takeIfWaiting does.
  static void putInFront(Reading& reading, int64_t join, const WalkStretch::Record& record,
                         NumberSet* waiting, SideScan* found);
  // A stretch held whose first record is at `position`, of size code n,
  // whose records all lie before `join`; null when none is.
  const WalkStretch* stretchAt(int64_t position, uint8_t n, int64_t join) const;
  // Reads on until each number of *waiting is known in *found (and taken
  // out of *waiting), or the chain ends. Returns false on a read error.
  static bool readOn(Reading& reading, ReadWindow& window, NumberSet* waiting, SideScan* found,
                     int64_t* headsRead);

  uint64_t clock_ = 0;
  Reading readings_[kChains];
  WalkStretch stretches_[2];
  int newest_ = 0;
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_CHAININDEX_H_
