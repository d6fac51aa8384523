/*
 * Finds, for a walk that has reached position L on a chain of records, the first record at or
 * after L of each number still sought. answer() gets a reading from readingFor(): one that has L
 * as a landmark, one extended back to L, or a new one begun there. What the reading's table tells
 * is used at once, and readOn() follows the chain for the rest, noting the records it passes for
 * later calls. A rise in the window's error count tells a failed read from the end of the chain.
 */
#include "d88image/detail/ChainIndex.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "d88image/detail/RecordCursor.h"

namespace d88::detail {

namespace {

// The side key of an extra side: C, and H above it.
uint16_t sideKey(int c, int h) { return static_cast<uint16_t>(c | h << 8); }

}  // namespace

// Sides that holds() accepts have fixed rows, so C 3, H 1 is row 7. An extra side's row is its
// place in extras, which begin() may shift.
int ChainIndex::Reading::row(int c, int h) const {
  if (holds(c, h)) return 2 * c + h;
  for (int k = 0; k < extraCount; ++k) {
    if (extras[k] == sideKey(c, h)) return kSides + k;
  }
  return -1;
}

// The entry may be left from an earlier generation, so callers check current() before using its
// positions.
ChainIndex::Entry* ChainIndex::Reading::entryOf(const RecordCursor& cursor) {
  const uint8_t* head = cursor.head();
  if (head[SectorHeader::kSizeCodeOffset] != n) return nullptr;
  const int side = row(head[SectorHeader::kCylinderOffset], head[SectorHeader::kHeadOffset]);
  return side < 0 ? nullptr : &entry(side, head[SectorHeader::kRecordOffset]);
}

// The first record met wins: its number leaves waiting at once, so a duplicate further on is
// passed over. The size code is not compared here because callers have been through entryOf(),
// which does it.
void ChainIndex::takeIfWaiting(const RecordCursor& cursor, Found here, NumberSet* waiting,
                               SideScan* found) {
  const uint8_t* head = cursor.head();
  const int r = head[SectorHeader::kRecordOffset];
  if (head[SectorHeader::kCylinderOffset] != found->c ||
      head[SectorHeader::kHeadOffset] != found->h || !waiting->has(r)) {
    return;
  }
  waiting->remove(r);
  found->set(r, here);
}

// Records must come in chain order. Those at 100, 300 and 500 leave first 100, previous 300 and
// last 500; previous keeps a position but no size, so it cannot serve as an answer.
void ChainIndex::Reading::append(Entry& e, int32_t at, uint16_t size) {
  if (!current(e)) {
    e = Entry{at, -1, at, size, size, generation};
    return;
  }
  e.previous = e.last;
  e.last = at;
  e.lastSize = size;
}

bool ChainIndex::Reading::hasLandmark(int64_t landmark) const {
  return origin >= 0 && std::binary_search(landmarks + front, landmarks + back, landmark);
}

// With first 100, previous 300 and last 500, L = 50 is answered by first and L = 400 by last, but
// L = 200 by neither, as the record wanted is at 300 or was dropped before it. A last before L is
// no obstacle: reading on may still find the number.
bool ChainIndex::Reading::tells(int64_t landmark, NumberSet pending, int side) {
  bool known = true;
  pending.forEach([&](int r) {
    const Entry& e = entry(side, r);
    if (current(e) && e.first < landmark && landmark <= e.previous) known = false;
  });
  return known;
}

void ChainIndex::begin(Reading& reading, int64_t landmark, uint8_t n, int c, int h) {
  assert(landmark > 0 && landmark < kPositionLimit);
  // Every row starts empty: an extra side needed now takes the place of
  // the one held longest.
  if (reading.row(c, h) < 0) {
    if (reading.extraCount == kExtraSides) {
      std::copy(reading.extras + 1, reading.extras + kExtraSides, reading.extras);
      --reading.extraCount;
    }
    reading.extras[reading.extraCount++] = sideKey(c, h);
  }
  // A new generation makes all entries stale without clearing them, which the shift of extras
  // above needs, since it renumbers rows.
  if (!reading.ready || ++reading.generation == 0) {
    std::memset(reading.table, 0, sizeof reading.table);  // no entry may pass for the new one's
    reading.ready = true;
    reading.generation = 1;
  }
  // readOn() reads the origin's own record first; with last already there, it is not listed as a
  // landmark twice.
  reading.origin = reading.next = reading.last = landmark;
  reading.ended = false;
  reading.n = n;
  // The list starts in mid-array because extend() adds landmarks below it and readOn() above.
  reading.front = kMaxLandmarks;
  reading.back = kMaxLandmarks + 1;
  reading.landmarks[reading.front] = static_cast<int32_t>(landmark);
}

bool ChainIndex::answer(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
                        int64_t* headsRead) {
  NumberSet waiting = pending;
  Reading* reading = readingFor(window, landmark, pending, scan, &waiting, headsRead);
  bool whole = reading != nullptr;
  if (reading != nullptr) {
    reading->used = ++clock_;
    const int side = reading->row(scan->c, scan->h);
    assert(side >= 0);
    NumberSet unread;
    waiting.forEach([&](int r) {
      const Entry& e = reading->entry(side, r);
      if (!reading->current(e) || e.last < landmark) return unread.add(r);
      const bool atFirst = landmark <= e.first;
      // This holds by tells() for a reading that had L, and after an extension because a number
      // still waiting has no record between L and the old origin.
      assert(atFirst || e.previous < landmark);
      scan->set(r, atFirst ? Found{e.first, e.firstSize} : Found{e.last, e.lastSize});
    });
    waiting = unread;
    if (!reading->ended && !waiting.empty()) {
      whole = readOn(*reading, window, &waiting, scan, headsRead);
    }
  }
  // The rest is absent: the chain has ended, or a read failed, where a walk
  // reading the chain stops too.
  waiting.forEach([&](int r) { scan->set(r, kAbsent); });
  return whole;
}

ChainIndex::Reading* ChainIndex::readingFor(ReadWindow& window, int64_t landmark, NumberSet pending,
                                            SideScan* found, NumberSet* waiting,
                                            int64_t* headsRead) {
  const uint8_t n = found->n;
  Reading* ahead = nullptr;  // the reading of the nearest origin after L
  Reading* spare = &readings_[0];
  for (Reading& reading : readings_) {
    const int side = reading.row(found->c, found->h);
    const bool fits = reading.origin >= 0 && reading.n == n && side >= 0;
    if (fits && reading.hasLandmark(landmark) && reading.tells(landmark, pending, side)) {
      return &reading;
    }
    if (fits && reading.origin > landmark && (ahead == nullptr || reading.origin < ahead->origin)) {
      ahead = &reading;
    }
    if (reading.origin < 0 || (spare->origin >= 0 && reading.used < spare->used)) spare = &reading;
  }
  if (ahead != nullptr) {
    const Extension e = extend(*ahead, window, landmark, waiting, found, headsRead);
    if (e == Extension::kJoined) return ahead;
    // No reading is begun at L here, as it would run into the same failed read.
    if (e == Extension::kFailed) return nullptr;
    spare = ahead;  // dropped: apart from the chain of L
  }
  begin(*spare, landmark, n, found->c, found->h);
  return spare;
}

ChainIndex::Extension ChainIndex::extend(Reading& reading, ReadWindow& window, int64_t landmark,
                                         NumberSet* waiting, SideScan* found, int64_t* headsRead) {
  const uint32_t errorsBefore = window.errors();
  const int64_t join = reading.origin;
  int front = reading.front;
  bool joined = false, room = true;
  RecordCursor cursor(window, landmark, true, headsRead, kFreeIndex);
  while (cursor.next()) {
    const int64_t pos = cursor.position();
    // Stepping past the origin without landing on it means the two chains split their records
    // differently, so the table is no use for L.
    if (pos >= join) {
      joined = pos == join;
      break;
    }
    // The landmarks before the origin, written from the front down and
    // turned round below.
    if (pos == landmark || cursor.crossed(kBlockShift)) {
      if (front == 0) {
        room = false;
        break;
      }
      reading.landmarks[--front] = static_cast<int32_t>(pos);
    }
    Entry* held = reading.entryOf(cursor);
    if (held == nullptr) continue;
    Entry& e = *held;
    const auto at = static_cast<int32_t>(pos);
    const uint16_t size = cursor.dataSize();
    // With the origin at 1000 and one record at 1200, a record at 400 gives first 400, previous
    // 400, last 1200; another at 700 moves previous to 700. A previous at or past the origin
    // stays, and the old first is given up.
    if (reading.current(e) && e.last >= join) {
      // Records from the origin on carry it: this one goes before them.
      if (e.first >= join) e = Entry{at, e.previous, e.last, size, e.lastSize, e.generation};
      if (e.previous < join) e.previous = at;  // last had none before it
    } else {
      reading.append(e, at, size);
    }
    assert(e.first <= e.last && e.previous < e.last);
    takeIfWaiting(cursor, Found{at, size}, waiting, found);
  }
  if (window.errors() != errorsBefore) {
    reading.origin = -1;
    return Extension::kFailed;
  }
  if (!joined || !room) {
    reading.origin = -1;
    return Extension::kApart;
  }
  std::reverse(reading.landmarks + front, reading.landmarks + reading.front);
  reading.front = front;
  reading.origin = landmark;
  assert(reading.landmarks[reading.front] == landmark);
  return Extension::kJoined;
}

bool ChainIndex::readOn(Reading& reading, ReadWindow& window, NumberSet* waiting, SideScan* found,
                        int64_t* headsRead) {
  const uint32_t errorsBefore = window.errors();
  RecordCursor cursor(window, reading.next, true, headsRead, kFreeIndex);
  bool more = true;
  while (!waiting->empty() && (more = cursor.next())) {
    const int64_t pos = cursor.position();
    if ((pos >> kBlockShift) != (reading.last >> kBlockShift)) {
      assert(reading.back < 2 * kMaxLandmarks && pos > reading.landmarks[reading.back - 1]);
      reading.landmarks[reading.back++] = static_cast<int32_t>(pos);
    }
    reading.last = pos;
    reading.next = cursor.nextPosition();
    Entry* held = reading.entryOf(cursor);
    if (held == nullptr) continue;
    Entry& e = *held;
    const auto at = static_cast<int32_t>(pos);
    const uint16_t size = cursor.dataSize();
    reading.append(e, at, size);
    assert(e.first <= e.last && e.previous < e.last);
    takeIfWaiting(cursor, Found{at, size}, waiting, found);
  }
  // After a read error what was read stays, and the next walk that needs
  // more tries the read again from the record that failed: the index never
  // reads its chain twice, error or not.
  if (window.errors() != errorsBefore) return false;
  // Stopping because nothing is waiting leaves the reading open, so a later call goes on from
  // next.
  reading.ended = !more;
  return true;
}

}  // namespace d88::detail
