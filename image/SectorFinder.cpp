// The sector finder: the first record of a track that carries an ID, as a
// walk from the track's start finds it, with the memo of earlier walks
// (WalkMemo.h) and the index of long chains (ChainIndex.h) so that no
// content of the file makes the same records be walked again and again.
//
// Why the results are those of walking the track anew at every call. Each
// premise names the code that keeps it; the design of the memo and of the
// index is in WalkMemo.h and ChainIndex.h.
//  P1. A walk is a function of its start and the file's bytes: record i+1
//      starts where record i ends, and the end rule looks at the records
//      walked only (RecordCursor::next). So what a walk from one start
//      finds for an ID is the same on every walk, and may be remembered by
//      (start, ID) (WalkMemo::find, ::remember; the end of walk below).
//  P2. A walk knows a number at its first record and never again
//      (SideScan::set asserts it): `sought` loses r when it is found.
//  P3. A note is the first record of its walk for its ID: a walk notes IDs
//      of the range it does not seek on its own side (the `!(ours &&
//      wanted.has(r))` test below), a note is made only into a free way or
//      one of an earlier walk, and an entry met again is claimed for the
//      walk (WalkMemo::note). Tags never alias (WalkMemo::beginWalk).
//  P4. From index kFreeIndex on no sector count ends a walk, so the rest of
//      a walk depends on the record reached, not on its start: a landmark
//      of the chain is answered alike for every walk that reaches it (the
//      hand-over below). The index answers a number from L only from a
//      reading that has passed L as one of its records and whose table
//      tells the first record at or after L that carries it, or that has
//      not met it since L and reads on (ChainIndex::Reading::tell,
//      ChainIndex::readOnFromAll); extends a reading back to L only when
//      the records from L reach its origin itself (ChainIndex::extend,
//      ChainIndex::joining), and else begins a reading at L.
//  P5. A read fails only where a byte it needs cannot be read
//      (ReadWindow::refill reads the bytes asked for by themselves after a
//      failed fill); a walk cut short by such a failure gives what a walk
//      gives that meets the error (the rest absent). What it found before
//      the error it found exactly (P1) and is remembered; the rest is
//      remembered as cut where the read failed, and a lookup reads those
//      bytes again: absent while they fail, walked anew once they arrive,
//      for the error may go away (the end of walk, and resolve). The
//      index's reading past a failure ends for that walk only: what it read
//      stays, and the next walk that needs more reads again from the record
//      that failed (ChainIndex::readOn).
//  P6. The records a walk passed from index WalkStretch::kFrom on, up to
//      the last it passed, follow one another by position alone (P1), so
//      a reading that reaches the first of them meets them all, in order,
//      and no count ends it there (P4): the index takes them in from the
//      walk's stretch instead of reading them (ChainIndex::extend,
//      ChainIndex::stretchAt). A stretch whose walk met a read error is
//      not kept (the end of walk, and the hand-over).
#include "d88image/detail/SectorFinder.h"

#include <algorithm>
#include <cassert>

#include "d88image/detail/RecordCursor.h"

namespace d88::detail {

namespace {

// A walk of fewer records made for a run is not kept in the memo: the run
// holds its side scan, and walking it again costs about what looking it up
// does. One made for a single sector read is kept whatever its length: the
// next call is most often for another sector of the same side.
constexpr int64_t kShortWalk = 64;

// A walk that knows all it seeks goes on noting up to twice its index
// plus this many records: a plain track has ended by then; on a long one the
// records after are often the next asked for.
constexpr int64_t kNoteAfterAllKnown = 64;

}  // namespace

Found SectorFinder::locate(int64_t start, uint32_t id, int first, int last) {
  // Most single reads are of a side walked before: the memo answers them
  // without a side scan.
  Found f;
  bool cut = false;
  if (memo_.find(start, id, &f, &cut) && !cut) return f;
  const auto byte = [id](int shift) { return static_cast<uint8_t>(id >> shift); };
  SideScan scan(start, byte(0), byte(8), byte(24), NumberSet::between(first, last));
  return find(&scan, byte(16), true);
}

Found SectorFinder::find(SideScan* scan, int r, bool single) {
  if (!scan->known.has(r)) resolve(scan, r, single);
  return scan->found(r);
}

void SectorFinder::resolve(SideScan* scan, int r, bool single) {
  Found f;
  bool cut = false;
  if (memo_.find(scan->start, scan->id(r), &f, &cut)) {
    if (!cut) return scan->set(r, f);
    // A walk cut short where a read failed: while those bytes still fail,
    // a walk from the start meets the same failure (P5).
    uint8_t bytes[SectorHeader::kSize];
    const int len = std::min<int>(f.dataSize, sizeof bytes);
    if (window_.readDirect(f.position, bytes, len) < len) return scan->set(r, kAbsent);
  }
  // r, and the numbers of the range not known yet, which a run asks next.
  NumberSet sought = scan->range.without(scan->known);
  sought.add(r);
  walk(scan, sought, single);
}

void SectorFinder::walk(SideScan* scan, const NumberSet wanted, bool single) {
  const uint32_t errorsBefore = window_.errors();
  NumberSet sought = wanted;
  int unknown = wanted.size();
  int64_t allKnownAt = -1;
  memo_.beginWalk();
  WalkStretch& stretch = chain_.recordStretch();
  bool stretchEnded = false;
  RecordCursor cursor(window_, scan->start, true, &headsRead_);
  while (cursor.next()) {
    const int64_t i = cursor.index();
    if (allKnownAt >= 0 && i > 2 * allKnownAt + kNoteAfterAllKnown) break;
    // From here on the chain ahead is the same for every walk that reaches
    // it (P4): at the first landmark, the index takes over. It answers all
    // that is sought, up to a read error when it meets one: the walk,
    // reading on along the same chain, would stop at that error too (P5).
    if (i >= kFreeIndex && allKnownAt < 0 && cursor.crossed(ChainIndex::kBlockShift)) {
      // The records passed since the stretch began are the chain's (P6).
      chain_.stretchEnded(window_.errors() == errorsBefore);
      stretchEnded = true;
      chain_.answer(window_, cursor.position(), sought, scan, &headsRead_);
      sought = NumberSet();
      break;
    }
    const uint8_t* head = cursor.head();
    if (i >= WalkStretch::kFrom) {
      if (i == WalkStretch::kFrom) stretch.begin(cursor.position(), scan->n);
      stretch.add(cursor.position(), cursor.crossed(ChainIndex::kBlockShift),
                  head[SectorHeader::kSizeCodeOffset] == scan->n, head, cursor.dataSize());
    }
    const int c = head[SectorHeader::kCylinderOffset], h = head[SectorHeader::kHeadOffset];
    const int r = head[SectorHeader::kRecordOffset];
    if (head[SectorHeader::kSizeCodeOffset] != scan->n) continue;
    const Found here{static_cast<int32_t>(cursor.position()), cursor.dataSize()};
    const bool ours = c == scan->c && h == scan->h;
    if (ours && sought.has(r)) {
      sought.remove(r);
      scan->set(r, here);
      if (--unknown == 0) allKnownAt = i;
    } else if (!(ours && wanted.has(r)) && ChainIndex::holds(c, h) && scan->range.has(r)) {
      memo_.note(scan->start, idOf(c, h, r, scan->n), here);  // a run may ask it next
    }
  }
  if (!stretchEnded) chain_.stretchEnded(window_.errors() == errorsBefore);
  // The walk ended by its end rule, the end of the file or a read error:
  // the rest is not there, as far as this walk can tell.
  sought.forEach([&](int s) { scan->set(s, kAbsent); });
  if (cursor.index() < kShortWalk && !single) return;
  // A walk cut short by a read error found what it found before the error
  // exactly (P1); the rest is remembered as cut where the read failed.
  const bool cut = window_.errors() != errorsBefore;
  const Found failed{static_cast<int32_t>(window_.lastFailurePosition()),
                     static_cast<uint16_t>(window_.lastFailureLength())};
  wanted.forEach([&](int s) {
    const Found f = scan->found(s);
    const bool unknown = cut && f.position < 0;
    memo_.remember(scan->start, scan->id(s), unknown ? failed : f, unknown);
  });
}

}  // namespace d88::detail
