#include "d88image/detail/ChainIndex.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "d88image/detail/RecordCursor.h"

namespace d88::detail {

void ChainIndex::begin(int64_t landmark, uint8_t n) {
  assert(landmark > 0 && landmark < kPositionLimit);
  if (!ready_ || ++generation_ == 0) {
    std::memset(table_, 0, sizeof table_);  // no entry may pass for the new chain's
    ready_ = true;
    generation_ = 1;
  }
  origin_ = next_ = last_ = landmark;
  ended_ = false;
  n_ = n;
  landmarks_[0] = static_cast<int32_t>(landmark);
  landmarkCount_ = 1;
}

bool ChainIndex::answer(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
                        int64_t* headsRead) {
  assert(holds(scan->c, scan->h));
  bool known = origin_ >= 0 && scan->n == n_ &&
               std::binary_search(landmarks_, landmarks_ + landmarkCount_, landmark);
  pending.forEach([&](int r) {
    const Entry& e = entry(scan->c, scan->h, r);
    if (current(e) && landmark <= e.previous) known = false;
  });
  if (!known) begin(landmark, scan->n);
  SideScan found(scan->start, scan->c, scan->h, scan->n);
  NumberSet waiting;
  pending.forEach([&](int r) {
    const Entry& e = entry(scan->c, scan->h, r);
    if (current(e) && e.previous < landmark && landmark <= e.last) {
      found.set(r, Found{e.last, e.dataSize});
    } else {
      waiting.add(r);
    }
  });
  bool whole = true;
  if (!ended_ && !waiting.empty()) whole = readOn(window, &waiting, &found, headsRead);
  // The rest is absent: the chain has ended, or a read failed, where a walk
  // reading the chain stops too.
  waiting.forEach([&](int r) { found.set(r, kAbsent); });
  found.known.forEach([&](int r) { scan->set(r, found.found(r)); });
  return whole;
}

bool ChainIndex::readOn(ReadWindow& window, NumberSet* waiting, SideScan* found,
                        int64_t* headsRead) {
  const uint32_t errorsBefore = window.errors();
  RecordCursor cursor(window, next_, true, headsRead, kFreeIndex);
  bool more = true;
  while (!waiting->empty() && (more = cursor.next())) {
    const int64_t pos = cursor.position();
    if ((pos >> kBlockShift) != (last_ >> kBlockShift)) {
      assert(landmarkCount_ < kMaxLandmarks && pos > landmarks_[landmarkCount_ - 1]);
      landmarks_[landmarkCount_++] = static_cast<int32_t>(pos);
    }
    last_ = pos;
    next_ = cursor.nextPosition();
    const uint8_t* head = cursor.head();
    const int c = head[SectorHeader::kCylinderOffset], h = head[SectorHeader::kHeadOffset];
    const int r = head[SectorHeader::kRecordOffset];
    if (head[SectorHeader::kSizeCodeOffset] != n_ || !holds(c, h)) continue;
    Entry& e = entry(c, h, r);
    e = Entry{static_cast<int32_t>(pos), current(e) ? e.last : -1, cursor.dataSize(), generation_};
    assert(e.previous < e.last);
    if (c == found->c && h == found->h && waiting->has(r)) {
      waiting->remove(r);
      found->set(r, Found{e.last, e.dataSize});
    }
  }
  // After a read error what was read stays, and the next walk that needs
  // more tries the read again from the record that failed: the index never
  // reads its chain twice, error or not.
  if (window.errors() != errorsBefore) return false;
  ended_ = !more;
  return true;
}

}  // namespace d88::detail
