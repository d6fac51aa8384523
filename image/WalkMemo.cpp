#include "d88image/WalkMemo.h"

#include <cstring>

namespace d88 {

void WalkMemo::clear() {
  forgetLastWalk();
  ready_ = false;
}

void WalkMemo::ready() {
  if (ready_) return;
  std::memset(sets_, 0, sizeof sets_);
  ready_ = true;
}

void WalkMemo::toFront(Entry* set, int w) {
  const Entry e = set[w];
  for (; w > 0; --w) set[w] = set[w - 1];
  set[0] = e;
}

void WalkMemo::rememberWalk(int64_t start, uint8_t c, uint8_t h, uint8_t n, const Places& places,
                            const Found* found, bool inSets) {
  if (++stamp_ == 0) {
    // After 65,536 walks: no stamp left may pass for the new one's.
    std::memset(lastStamp_, 0, sizeof lastStamp_);
    stamp_ = 1;
  }
  lastStart_ = start;
  lastId_ = idOf(c, h, 0, n);
  places.all([&](int r) {
    lastStamp_[r] = stamp_;
    lastFound_[r] = found[r];
    if (inSets) remember(start, idOf(c, h, static_cast<uint8_t>(r), n), found[r]);
    return true;
  });
}

bool WalkMemo::findInSets(int64_t start, uint32_t id, Found* out) {
  if (!ready_) return false;  // nothing in the sets: leave their pages untouched
  const uint64_t key = keyOf(start, id);
  Entry* set = setOf(key);
  for (int w = 0; w < kWays; ++w) {
    if (set[w].key != key) continue;
    set[w].tag = kAsked;
    out->record = set[w].record;
    out->dataSize = set[w].dataSize;
    if (w > 0) toFront(set, w);
    return true;
  }
  return false;
}

void WalkMemo::remember(int64_t start, uint32_t id, Found found) {
  ready();
  const uint64_t key = keyOf(start, id);
  Entry* set = setOf(key);
  // The entry itself; else the least recently used noted entry; else the
  // least recently used entry.
  int w = kWays - 1;
  while (w >= 0 && set[w].key != key) --w;
  for (int v = kWays - 1; w < 0 && v >= 0; --v) {
    if ((set[v].tag & kAsked) == 0) w = v;
  }
  if (w < 0) w = kWays - 1;
  set[w] = Entry{key, found.record, found.dataSize, kAsked};
  toFront(set, w);
}

void WalkMemo::note(int64_t start, uint32_t id, Found found) {
  ready();
  const uint64_t key = keyOf(start, id);
  Entry* set = setOf(key);
  int place = -1;
  // From the least recently used end: the first free place, or the first
  // noted entry of an earlier walk.
  for (int w = kWays - 1; w >= 0; --w) {
    if (set[w].key == key) {
      // Known from an earlier walk from the same start, which met it first
      // here too. Claimed for this walk, so that no later note pushes it out
      // and lets a later record of the ID in.
      if ((set[w].tag & kAsked) == 0) set[w].tag = walk_;
      return;
    }
    const bool free = set[w].key == 0;
    const bool stale = (set[w].tag & kAsked) == 0 && set[w].tag != walk_;
    if (place < 0 && (free || stale)) place = w;
  }
  if (place < 0) return;
  set[place] = Entry{key, found.record, found.dataSize, walk_};
}

}  // namespace d88
