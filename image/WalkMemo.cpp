#include "d88image/detail/WalkMemo.h"

#include <cassert>
#include <cstring>

namespace d88::detail {

WalkMemo::Entry* WalkMemo::set(uint64_t key) {
  if (!ready_) {
    std::memset(sets_, 0, sizeof sets_);
    ready_ = true;
  }
  return sets_[setOfKey(key)];
}

void WalkMemo::toFront(Entry* set, int w) {
  const Entry e = set[w];
  for (; w > 0; --w) set[w] = set[w - 1];
  set[0] = e;
}

void WalkMemo::dropNotes() {
  walk_ = 1;
  if (!ready_) return;
  for (Entry(&s)[kWays] : sets_) {
    for (Entry& e : s) {
      if ((e.tag & kRemembered) == 0) e.key = 0;
    }
  }
}

bool WalkMemo::find(int64_t start, uint32_t id, Found* out, bool* cut) {
  assert(start > 0 && start < kPositionLimit);
  if (!ready_) return false;  // nothing remembered: leave the sets' pages untouched
  const uint64_t key = keyOf(start, id);
  Entry* s = set(key);
  for (int w = 0; w < kWays; ++w) {
    if (s[w].key != key) continue;
    *cut = s[w].tag == kCut;
    // Written only when it changes: most hits leave the line clean.
    if (!*cut && s[w].tag != kRemembered) s[w].tag = kRemembered;
    *out = Found{s[w].position, s[w].dataSize};
    if (w > 0) toFront(s, w);
    return true;
  }
  return false;
}

void WalkMemo::remember(int64_t start, uint32_t id, Found found, bool cut) {
  assert(start > 0 && start < kPositionLimit);
  const uint64_t key = keyOf(start, id);
  Entry* s = set(key);
  // The entry itself; else the least recently used note; else the least
  // recently used entry.
  int w = kWays - 1;
  while (w >= 0 && s[w].key != key) --w;
  for (int v = kWays - 1; w < 0 && v >= 0; --v) {
    if ((s[v].tag & kRemembered) == 0) w = v;
  }
  if (w < 0) w = kWays - 1;
  s[w] = Entry{key, found.position, found.dataSize, cut ? kCut : kRemembered};
  toFront(s, w);
}

void WalkMemo::note(int64_t start, uint32_t id, Found found) {
  assert(start > 0 && start < kPositionLimit);
  const uint64_t key = keyOf(start, id);
  Entry* s = set(key);
  int way = -1;
  // From the least recently used end: the first free way, or the first note
  // of an earlier walk.
  for (int w = kWays - 1; w >= 0; --w) {
    if (s[w].key == key) {
      // Met first by an earlier walk from the same start too, or noted
      // earlier on this one: claimed for this walk, so that no later note
      // pushes it out and lets a later record of the ID in.
      assert(s[w].tag != walk_ || s[w].position < found.position);
      if ((s[w].tag & kRemembered) == 0) s[w].tag = walk_;
      return;
    }
    const bool stale = (s[w].tag & kRemembered) == 0 && s[w].tag != walk_;
    if (way < 0 && (s[w].key == 0 || stale)) way = w;
  }
  if (way >= 0) s[way] = Entry{key, found.position, found.dataSize, walk_};
}

}  // namespace d88::detail
