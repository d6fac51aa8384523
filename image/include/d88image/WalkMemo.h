// WalkMemo: what earlier walks of tracks found, kept so that the same
// records are not walked again. A part of D88Image, not meant for use on its
// own.
//
// A walk starts at a track's first record and goes through the records in
// stored order until its end rule stops it; which record it finds first for
// an ID depends only on the file's bytes and the start position. The memo
// maps (start position, ID) to that record, or to its absence, in fixed
// storage: kSets sets of kWays entries, each set kept in order of last use.
//
// Two kinds of entries:
//  - asked: remembered after a walk that settled them (found, or walked to
//    the end without finding); they give way only to other asked entries,
//    the least recently used first;
//  - noted: records seen on a walk that nobody has asked for yet. A walk
//    notes the first record it meets for an ID, and only into a free place
//    or one holding a noted entry of an earlier walk; an entry it meets
//    again is claimed for it. So an entry noted or claimed on a walk is
//    never pushed out during that walk, and an ID that found no place finds
//    none for the rest of it: what is noted is always the first record for
//    its ID. A lookup that finds a noted entry makes it asked.
#ifndef D88IMAGE_WALKMEMO_H_
#define D88IMAGE_WALKMEMO_H_

#include <cstdint>

namespace d88 {

class WalkMemo {
 public:
  static constexpr int kWays = 4;
  static constexpr int kSets = 1 << 14;

  // An ID's four bytes C, H, R, N as one value, C lowest.
  static uint32_t idOf(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
    return static_cast<uint32_t>(c) | (static_cast<uint32_t>(h) << 8) |
           (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(n) << 24);
  }

  // What a walk finds for an ID: the position of the first record that
  // carries it, with the record's data size; record -1 when the walk ends
  // without one.
  // Left uninitialized by default: a walk keeps 256 of them on its stack
  // and sets only those it uses.
  struct Found {
    int32_t record;
    uint16_t dataSize;
  };
  static constexpr Found kAbsent = {-1, 0};

  // The set that (start, id) belongs to, 0..kSets-1 (for tests that fill a
  // set).
  static int setIndex(int64_t start, uint32_t id) {
    return static_cast<int>((keyOf(start, id) * kHashFactor) >> (64 - kSetBits));
  }

  // Forgets everything. The sets are cleared when next needed, at the cost
  // of one pass over their storage.
  void clear();

  // Starts a new walk: later notes belong to it.
  void beginWalk() { walk_ = static_cast<uint16_t>((walk_ + 1) & kWalkMask); }

  // The sector numbers a walk looks for: the asked one, and those of
  // first..last that are byte values. Requires the asked one to be a byte
  // value.
  struct Places {
    Places(int asked, int first, int last)
        : asked(asked), lo(first < 0 ? 0 : first), hi(last > 0xFF ? 0xFF : last) {}
    bool has(int s) const { return s == asked || (s >= lo && s <= hi); }
    // Calls f(s) for each sector number s, the asked one first, while f
    // returns true; returns false when f stopped it.
    template <typename F>
    bool all(F f) const {
      if (!f(asked)) return false;
      for (int s = lo; s <= hi; ++s) {
        if (s != asked && !f(s)) return false;
      }
      return true;
    }

    int asked, lo, hi;
  };

  // Looks up what the walk from `start` finds for `id`. Returns false when
  // it is not remembered. A hit becomes the set's most recently used, and
  // asked. Requires 0 < start < 2^31.
  bool find(int64_t start, uint32_t id, Found* out) {
    const uint8_t r = static_cast<uint8_t>(id >> 16);
    if (start == lastStart_ && (id & kNotR) == lastId_ && lastStamp_[r] == stamp_) {
      *out = lastFound_[r];
      return true;
    }
    return findInSets(start, id, out);
  }

  // Remembers what a finished walk from `start` found for `id` as asked,
  // pushing out the set's least recently used entry when it is full.
  void remember(int64_t start, uint32_t id, Found found);

  // Remembers what a finished walk from `start` settled for the IDs
  // (c, h, s, n) of each s of `places`: found[s] each, as the last walk's,
  // which find consults before the sets, so that reading the sectors of the
  // track just walked touches nothing else. With inSets, also in the sets
  // as asked; a short walk need not be: walking it again costs about what a
  // lookup does.
  void rememberWalk(int64_t start, uint8_t c, uint8_t h, uint8_t n, const Places& places,
                    const Found* found, bool inSets);

  // What the stretch of a chain from the record at `landmark` on holds for
  // `id`, where no sector count can end a walk any more (see D88Image.cpp):
  // the first record carrying it before the chain ends, whatever walk
  // reached it. Kept apart from what walks from a track start found.
  bool findTail(int64_t landmark, uint32_t id, Found* out) {
    return find(landmark | kTailBit, id, out);
  }
  void rememberTail(int64_t landmark, uint32_t id, Found found) {
    remember(landmark | kTailBit, id, found);
  }

  // Notes a record seen on the current walk from `start` carrying `id`,
  // when the ID is not known for that start yet and a place is free (see
  // above). Must be called for a walk's records in walk order.
  void note(int64_t start, uint32_t id, Found found);

 private:
  static constexpr int kSetBits = 14;
  static_assert(kSets == 1 << kSetBits, "kSets is 2^kSetBits");
  static constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio
  static constexpr uint16_t kAsked = 0x8000;
  // Set in the position of a landmark's entries; no track start has it.
  static constexpr int64_t kTailBit = int64_t{1} << 31;
  static constexpr uint16_t kWalkMask = 0x7FFF;

  // Left uninitialized by default: the sets are cleared when first used,
  // so that a reader that never needs them never touches their pages.
  struct Entry {
    uint64_t key;  // start << 32 | id; 0 when free (a start is never 0)
    int32_t record;
    uint16_t dataSize;
    uint16_t tag;  // kAsked, or the walk that noted it
  };

  static constexpr uint32_t kNotR = 0xFF00FFFF;  // C, H and N of an ID
  bool findInSets(int64_t start, uint32_t id, Found* out);
  void forgetLastWalk() { lastStart_ = -1; }
  static uint64_t keyOf(int64_t start, uint32_t id) {
    return (static_cast<uint64_t>(start) << 32) | id;
  }
  Entry* setOf(uint64_t key) { return sets_[(key * kHashFactor) >> (64 - kSetBits)]; }
  // Moves way w of the set to the front, shifting those before it back.
  static void toFront(Entry* set, int w);

  // The last walk's settled IDs, by R: those whose stamp is the last
  // walk's, so that remembering a walk need not clear what the one before
  // left. lastStart_ is -1 when there is none.
  int64_t lastStart_ = -1;
  uint32_t lastId_ = 0;  // the last walk's C, H and N, as in idOf with R 0
  uint16_t stamp_ = 0;
  uint16_t lastStamp_[256] = {};
  Found lastFound_[256];

  // Makes the sets usable: clears them when they are not yet.
  void ready();

  uint16_t walk_ = 0;
  bool ready_ = false;  // the sets are cleared and may hold entries
  Entry sets_[kSets][kWays];
};

}  // namespace d88

#endif  // D88IMAGE_WALKMEMO_H_
