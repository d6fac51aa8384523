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

void ChainIndex::takeIfWaiting(const WalkStretch::Record& record, NumberSet* waiting,
                               SideScan* found) {
  if (record.c != found->c || record.h != found->h || !waiting->has(record.r)) return;
  waiting->remove(record.r);
  found->set(record.r, Found{record.position, record.dataSize});
}

void ChainIndex::putInFront(Reading& reading, int64_t join, const WalkStretch::Record& record,
                            NumberSet* waiting, SideScan* found) {
  const int side = reading.row(record.c, record.h);
  if (side < 0) return;
  Entry& e = reading.entry(side, record.r);
  const int32_t at = record.position;
  const uint16_t size = record.dataSize;
  if (reading.current(e) && e.last >= join) {
    // Records from the origin on carry it: this one goes before them.
    if (e.first >= join) e = Entry{at, e.previous, e.last, size, e.lastSize, e.generation};
    if (e.previous < join) e.previous = at;  // last had none before it
  } else {
    reading.append(e, at, size);
  }
  assert(e.first <= e.last && e.previous < e.last);
  takeIfWaiting(record, waiting, found);
}

const WalkStretch* ChainIndex::stretchAt(int64_t position, uint8_t n, int64_t join) const {
  for (const WalkStretch& stretch : stretches_) {
    if (stretch.first == position && stretch.n == n && stretch.last < join) return &stretch;
  }
  return nullptr;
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

ChainIndex::Told ChainIndex::Reading::tell(int64_t landmark, int r, int side) {
  const Entry& e = entry(side, r);
  const bool seen = current(e) && e.last >= landmark;
  if (!seen) return ended ? Told{true, kAbsent} : Told{};
  if (landmark <= e.first) return Told{true, Found{e.first, e.firstSize}};
  if (e.previous < landmark) return Told{true, Found{e.last, e.lastSize}};
  return Told{};  // first < L <= previous: not known
}

bool ChainIndex::Reading::unknown(int64_t landmark, int r, int side) {
  const Entry& e = entry(side, r);
  return current(e) && e.first < landmark && landmark <= e.previous;
}

void ChainIndex::tellFromAll(int64_t landmark, NumberSet* waiting, SideScan* scan) {
  for (Reading& reading : readings_) {
    const int side = reading.fits(scan->n, scan->c, scan->h);
    if (side < 0 || !reading.hasLandmark(landmark)) continue;
    bool any = false;
    waiting->forEach([&](int r) {
      const Told told = reading.tell(landmark, r, side);
      if (!told.known) return;
      waiting->remove(r);
      scan->set(r, told.found);
      any = true;
    });
    if (any) reading.used = ++clock_;
  }
}

bool ChainIndex::readOnFromAll(ReadWindow& window, int64_t landmark, NumberSet* waiting,
                               SideScan* scan, int64_t* headsRead) {
  bool whole = true;
  for (Reading& reading : readings_) {
    const int side = reading.fits(scan->n, scan->c, scan->h);
    if (side < 0 || reading.ended || !reading.hasLandmark(landmark)) continue;
    // The numbers it has not met since L: the first after what it read.
    NumberSet mine;
    waiting->forEach([&](int r) {
      if (!reading.unknown(landmark, r, side)) mine.add(r);
    });
    if (mine.empty()) continue;
    mine.forEach([&](int r) { waiting->remove(r); });
    reading.used = ++clock_;
    whole = readOn(reading, window, &mine, scan, headsRead) && whole;
    mine.forEach([&](int r) { scan->set(r, kAbsent); });
  }
  return whole;
}

bool ChainIndex::answer(ReadWindow& window, int64_t landmark, NumberSet pending, SideScan* scan,
                        int64_t* headsRead) {
  NumberSet waiting = pending;
  // Every reading that has passed L tells what its table can, then reads
  // on for what it has not met since L; what none can tell (first < L <=
  // previous in each) comes from a reading extended back to L or begun
  // at L.
  const uint64_t before = clock_;
  tellFromAll(landmark, &waiting, scan);
  bool whole = readOnFromAll(window, landmark, &waiting, scan, headsRead);
  if (waiting.empty()) return whole;
  Reading* reading = readingFor(window, landmark, before, scan, &waiting, headsRead);
  whole = whole && reading != nullptr;
  if (reading != nullptr) {
    reading->used = ++clock_;
    const int side = reading->row(scan->c, scan->h);
    assert(side >= 0);
    waiting.forEach([&](int r) {
      const Told told = reading->tell(landmark, r, side);
      assert(told.known || !reading->unknown(landmark, r, side));
      if (!told.known || told.found.position < 0) return;
      waiting.remove(r);
      scan->set(r, told.found);
    });
    if (!reading->ended && !waiting.empty()) {
      whole = readOn(*reading, window, &waiting, scan, headsRead) && whole;
    }
  }
  // The rest is absent: the chain has ended, or a read failed, where a walk
  // reading the chain stops too.
  waiting.forEach([&](int r) { scan->set(r, kAbsent); });
  return whole;
}

int ChainIndex::Reading::fits(uint8_t size, int c, int h) const {
  return origin >= 0 && n == size ? row(c, h) : -1;
}

ChainIndex::Reading* ChainIndex::readingFor(ReadWindow& window, int64_t landmark, uint64_t before,
                                            SideScan* found, NumberSet* waiting,
                                            int64_t* headsRead) {
  const uint8_t n = found->n;
  bool passed = false;  // some reading has L among its landmarks
  Reading* ahead[kChains] = {};
  int aheadCount = 0;
  for (Reading& reading : readings_) {
    const int side = reading.fits(n, found->c, found->h);
    if (side < 0) continue;
    passed = passed || reading.hasLandmark(landmark);
    if (reading.origin > landmark) ahead[aheadCount++] = &reading;
  }
  // The spare: a reading that answered nothing of this walk, the least
  // recently used first.
  Reading* spare = nullptr;
  for (Reading& reading : readings_) {
    const auto rank = [before](const Reading& r) {
      return r.origin < 0 ? 0 : r.used <= before ? 1 + r.used : UINT64_MAX / 2 + r.used;
    };
    if (spare == nullptr || rank(reading) < rank(*spare)) spare = &reading;
  }
  if (!passed && aheadCount > 0) {
    // An extension that meets another chain is dropped: when that would
    // cost a reading held for a chain, the records from L are first read
    // to see whose origin they reach.
    Reading* join = ahead[0];
    if (aheadCount > 1 || (spare->origin >= 0 && spare != join)) {
      // Null when none is reached, or a read error stopped the search: the
      // reading begun at L below then reads what lies before the error
      // exactly, as a walk along the chain does, and stops at it.
      join = joining(window, landmark, ahead, aheadCount, headsRead);
    }
    if (join != nullptr) {
      const int64_t origin = join->origin;
      const Extension e = extend(*join, window, landmark, waiting, found, headsRead);
      if (e == Extension::kJoined) return join;
      if (e == Extension::kFailed) return nullptr;
      // Apart from the chain of L: with a reading unused, the other chain
      // keeps one, begun again at its origin (read again as walks need);
      // else the one extended makes way.
      if (spare->origin < 0 && spare != join) {
        begin(*join, origin, n, found->c, found->h);
      } else {
        spare = join;
      }
    }
  }
  begin(*spare, landmark, n, found->c, found->h);
  return spare;
}

ChainIndex::Reading* ChainIndex::joining(ReadWindow& window, int64_t landmark,
                                         Reading* const* ahead, int count, int64_t* headsRead) {
  int64_t farthest = 0;
  for (int k = 0; k < count; ++k) farthest = std::max(farthest, ahead[k]->origin);
  RecordCursor cursor(window, landmark, true, headsRead, kFreeIndex);
  while (cursor.next() && cursor.position() <= farthest) {
    for (int k = 0; k < count; ++k) {
      if (ahead[k]->origin == cursor.position()) return ahead[k];
    }
  }
  return nullptr;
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
    // A walk passed the records from here on: they are taken in as read.
    if (const WalkStretch* stretch = stretchAt(pos, reading.n, join)) {
      if (front < stretch->landmarkCount) {
        room = false;
        break;
      }
      for (int k = 0; k < stretch->landmarkCount; ++k) {
        reading.landmarks[--front] = stretch->landmarks[k];
      }
      for (int k = 0; k < stretch->count; ++k) {
        putInFront(reading, join, stretch->records[k], waiting, found);
      }
      cursor.skipTo(stretch->last, stretch->lastSize);
      // The record after the stretch is known by position: at the origin,
      // which the reading read, its head need not be read again.
      if (cursor.nextPosition() >= join) {
        joined = cursor.nextPosition() == join;
        break;
      }
      continue;
    }
    const uint8_t* head = cursor.head();
    if (head[SectorHeader::kSizeCodeOffset] != reading.n) continue;
    const WalkStretch::Record record{
        static_cast<int32_t>(pos), cursor.dataSize(), head[SectorHeader::kCylinderOffset],
        head[SectorHeader::kHeadOffset], head[SectorHeader::kRecordOffset]};
    putInFront(reading, join, record, waiting, found);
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
  // Past what is waiting, the reading goes on through the records the
  // window holds: the bytes are there, and walks that meet the chain
  // further on would otherwise have the window filled there again.
  while ((!waiting->empty() || window.holds(reading.next, SectorHeader::kSize)) &&
         (more = cursor.next())) {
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
  reading.ended = !more;
  return true;
}

}  // namespace d88::detail
