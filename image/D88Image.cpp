#include "d88image/D88Image.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "d88image/detail/RecordCursor.h"

namespace d88 {

using detail::Found;
using detail::NumberSet;
using detail::RecordCursor;
using detail::SideScan;

namespace {

bool isByte(int64_t v) { return v >= 0 && v <= 0xFF; }

// Copies a record head's density, deleted-data mark and status into a
// SectorRead or a RunStep.
template <typename Read>
void takeMarks(const uint8_t* head, Read* read) {
  read->density = head[SectorHeader::kDensityOffset];
  read->deleted = head[SectorHeader::kDeletedOffset];
  read->status = head[SectorHeader::kStatusOffset];
}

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

D88Image::D88Image() = default;
D88Image::~D88Image() = default;

bool D88Image::open(const char* path) {
  attach(nullptr);
  if (path == nullptr) mediaType_ = writeProtect_ = -1;
  return path == nullptr || (hostFile_.open(path) && open(hostFile_));
}

bool D88Image::open(ImageFile& file) {
  attach(&file);
  // The scan needs only each disk's size field: it reads the headers
  // directly rather than filling the window at every disk.
  uint8_t header[DiskHeader::kSize];
  for (int64_t pos = 0; diskCount_ < kMaxDisks;) {
    diskOffsets_[diskCount_] = static_cast<int32_t>(pos);
    if (window_.readDirect(pos, header, DiskHeader::kSize) < DiskHeader::kSize) break;
    pos += readLe32(header + DiskHeader::kDiskSizeOffset);
    ++diskCount_;
    if (pos < 0 || pos >= kPositionLimit) break;
  }
  return true;
}

void D88Image::attach(ImageFile* file) {
  if (file != &hostFile_) hostFile_.close();
  window_.attach(file);
  data_.attach(file);
  memo_.clear();
  chain_.clear();
  headsRead_ = 0;
  diskCount_ = 0;
}

void D88Image::resetCurrentDisk() {
  diskOffset_ = -1;
  mediaType_ = -1;
  writeProtect_ = -1;
  diskSize_ = 0;
  std::memset(diskName_, 0, sizeof diskName_);
}

bool D88Image::selectDisk(int index) {
  if (!window_.isOpen()) return false;
  resetCurrentDisk();
  if (index < 0 || index >= diskCount_) return false;
  uint8_t header[DiskHeader::kSize];
  if (window_.copy(diskOffsets_[index], header, DiskHeader::kSize) < DiskHeader::kSize) {
    return false;
  }
  diskOffset_ = diskOffsets_[index];
  for (int t = 0; t < DiskHeader::kTrackCount; ++t) {
    trackTable_[t] =
        readLe32(header + DiskHeader::kTrackTableOffset + t * DiskHeader::kTrackEntrySize);
  }
  mediaType_ = header[DiskHeader::kMediaTypeOffset];
  writeProtect_ = header[DiskHeader::kWriteProtectOffset];
  diskSize_ = readLe32(header + DiskHeader::kDiskSizeOffset);
  const uint8_t* name = header + DiskHeader::kNameOffset;
  const uint8_t* end = std::find(name, name + DiskHeader::kNameSize, 0);
  std::copy(name, end, diskName_);
  return true;
}

void D88Image::setSectorRange(int first, int last) {
  firstSector_ = first;
  lastSector_ = last;
  range_ = rangeOf(first, last);
}

NumberSet D88Image::rangeOf(int first, int last) {
  NumberSet range;
  for (int s = std::max(first, 0); s <= std::min(last, 0xFF); ++s) range.add(s);
  return range;
}

int64_t D88Image::trackStart(int track) const {
  if (!window_.isOpen() || track < 0 || track >= DiskHeader::kTrackCount) return -1;
  const int32_t entry = trackTable_[track];
  if (entry <= 0 || entry > diskSize_) return -1;
  // Nothing at or past the limit is read: such a track has no records.
  const int64_t start = int64_t{diskOffset_} + entry;
  return start < kPositionLimit ? start : -1;
}

int D88Image::readSector(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0) return 0;
  int64_t start = 0;
  const Found f = locate(track, {c, h, r, n}, &start);
  return f.position < 0 ? 0 : deliver(start, f, dst, len);
}

D88Image::SectorRead D88Image::readSector(int track, SectorId id, uint8_t* dst, int len) {
  SectorRead read{0, false, 0, 0, 0};
  if (len <= 0) return read;
  int64_t start = 0;
  const Found f = locate(track, id, &start);
  if (f.position < 0) return read;
  uint8_t head[SectorHeader::kSize] = {};
  read.delivered = deliver(start, f, dst, len, head);
  read.found = true;
  takeMarks(head, &read);
  return read;
}

Found D88Image::locate(int track, SectorId id, int64_t* start) {
  *start = trackStart(track);
  if (*start < 0) return detail::kAbsent;
  // An ID byte outside 0..255 matches no record: the walk would find nothing.
  if (!isByte(id.c) || !isByte(id.h) || !isByte(id.r) || !isByte(id.n)) return detail::kAbsent;
  // Most single reads are of a side walked before: the memo answers them
  // without a side scan.
  Found f;
  bool cut = false;
  if (memo_.find(*start, detail::idOf(id.c, id.h, id.r, id.n), &f, &cut) && !cut) return f;
  SideScan scan(*start, static_cast<uint8_t>(id.c), static_cast<uint8_t>(id.h),
                static_cast<uint8_t>(id.n));
  return find(&scan, id.r, true);
}

Found D88Image::find(SideScan* scan, int r, bool single) {
  if (!scan->known.has(r)) resolve(scan, r, single);
  return scan->found(r);
}

int D88Image::readFrom(SideScan* scan, int r, uint8_t* dst, int len) {
  const Found f = find(scan, r);
  return f.position < 0 ? 0 : deliver(scan->start, f, dst, len);
}

int D88Image::deliver(int64_t start, Found f, uint8_t* dst, int len, uint8_t* head) {
  const int64_t at = int64_t{f.position} + SectorHeader::kSize;
  const int want = std::min<int>(f.dataSize, len);
  // A record near the track start comes with the track's records; one far
  // from it (at the end of a long chain) through the other window, so that
  // the records of the next walk from nearby stay in the first.
  const bool near = at + want - start <= detail::ReadWindow::kSize;
  if (near || window_.holds(f.position, SectorHeader::kSize + want)) {
    if (head != nullptr) window_.copy(f.position, head, SectorHeader::kSize, start);
    return window_.copy(at, dst, want, start);
  }
  if (head != nullptr) data_.copy(f.position, head, SectorHeader::kSize);
  return data_.copy(at, dst, want);
}

void D88Image::resolve(SideScan* scan, int r, bool single) {
  Found f;
  bool cut = false;
  if (memo_.find(scan->start, scan->id(r), &f, &cut)) {
    if (!cut) return scan->set(r, f);
    // A walk cut short where a read failed: while those bytes still fail,
    // a walk from the start meets the same failure (P5).
    uint8_t bytes[SectorHeader::kSize];
    const int len = std::min<int>(f.dataSize, sizeof bytes);
    if (window_.readDirect(f.position, bytes, len) < len) return scan->set(r, detail::kAbsent);
  }
  // r, and the numbers of the range not known yet, which a run asks next.
  NumberSet sought = range_.without(scan->known);
  sought.add(r);
  walk(scan, sought, single);
}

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
//      hand-over below). The index answers L only from a reading that has
//      passed L as one of its records and whose table tells the first
//      record at or after L (ChainIndex::Reading::tells), extends a reading
//      back to L only when the records from L reach its origin itself
//      (ChainIndex::extend), and else begins a reading at L.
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
void D88Image::walk(SideScan* scan, const NumberSet wanted, bool single) {
  const uint32_t errorsBefore = window_.errors();
  NumberSet sought = wanted;
  int unknown = wanted.size();
  int64_t allKnownAt = -1;
  memo_.beginWalk();
  RecordCursor cursor(window_, scan->start, true, &headsRead_);
  while (cursor.next()) {
    const int64_t i = cursor.index();
    if (allKnownAt >= 0 && i > 2 * allKnownAt + kNoteAfterAllKnown) break;
    // From here on the chain ahead is the same for every walk that reaches
    // it (P4): at the first landmark, the index takes over. It answers all
    // that is sought, up to a read error when it meets one: the walk,
    // reading on along the same chain, would stop at that error too (P5).
    if (i >= detail::kFreeIndex && allKnownAt < 0 &&
        cursor.crossed(detail::ChainIndex::kBlockShift)) {
      chain_.answer(window_, cursor.position(), sought, scan, &headsRead_);
      sought = NumberSet();
      break;
    }
    const uint8_t* head = cursor.head();
    const int c = head[SectorHeader::kCylinderOffset], h = head[SectorHeader::kHeadOffset];
    const int r = head[SectorHeader::kRecordOffset];
    if (head[SectorHeader::kSizeCodeOffset] != scan->n) continue;
    const Found here{static_cast<int32_t>(cursor.position()), cursor.dataSize()};
    const bool ours = c == scan->c && h == scan->h;
    if (ours && sought.has(r)) {
      sought.remove(r);
      scan->set(r, here);
      if (--unknown == 0) allKnownAt = i;
    } else if (!(ours && wanted.has(r)) && detail::ChainIndex::holds(c, h) && range_.has(r)) {
      memo_.note(scan->start, detail::idOf(c, h, r, scan->n), here);  // a run may ask it next
    }
  }
  // The walk ended by its end rule, the end of the file or a read error:
  // the rest is not there, as far as this walk can tell.
  sought.forEach([&](int s) { scan->set(s, detail::kAbsent); });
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

template <typename Step>
void D88Image::forEachStep(Place at, int n, int len, Step step) {
  assert(n >= 0 && n <= kMaxSizeCode);
  const int unit = kSectorLengthBase << n;
  // The place is kept in 64 bits: a run of len bytes takes at most len / 128
  // steps, so no value stepped from an int can overflow.
  int64_t offset = 0;
  while (offset < len) {
    // One side scan per track: what is checked of the track and of C and H
    // holds for all of the run's sectors on it.
    const bool inTable = at.track >= 0 && at.track < DiskHeader::kTrackCount;
    const int64_t start = inTable ? trackStart(static_cast<int>(at.track)) : -1;
    const bool present = start >= 0 && isByte(at.c) && isByte(at.h);
    SideScan scan(present ? start : 0, static_cast<uint8_t>(at.c), static_cast<uint8_t>(at.h),
                  static_cast<uint8_t>(n));
    for (;; ++at.r) {
      const int length = static_cast<int>(std::min<int64_t>(unit, len - offset));
      if (!step(present ? &scan : nullptr, at, offset, length)) return;
      offset += length;
      if (offset == len) return;
      if (at.r == lastSector_) break;
    }
    // After the range's last sector number: the first one of the other side,
    // on the next track.
    ++at.track;
    if (at.h == 0) {
      at.h = 1;
    } else {
      at.h = 0;
      ++at.c;
    }
    at.r = firstSector_;
  }
}

int D88Image::readSectors(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0 || n < 0 || n > kMaxSizeCode) return 0;
  int total = 0;
  // The run stops at the first sector that is missing or short.
  forEachStep({track, c, h, r}, n, len, [&](SideScan* scan, Place at, int64_t offset, int length) {
    if (scan == nullptr || !isByte(at.r)) return false;
    if (readFrom(scan, static_cast<int>(at.r), dst + offset, length) < length) return false;
    total += length;
    return true;
  });
  return total;
}

int D88Image::readRun(int track, int c, int h, int r, int n, uint8_t* dst, int len,
                      RunStepSink sink, void* context) {
  if (len <= 0 || n < 0 || n > kMaxSizeCode) return 0;
  int total = 0;
  forEachStep({track, c, h, r}, n, len, [&](SideScan* scan, Place at, int64_t offset, int length) {
    RunStep step{offset, length, 0, false, at.track, at.c, at.h, at.r, 0, 0, 0};
    if (scan != nullptr && isByte(at.r)) {
      const Found f = find(scan, static_cast<int>(at.r));
      if (f.position >= 0) {
        uint8_t head[SectorHeader::kSize] = {};
        step.found = true;
        step.delivered = deliver(scan->start, f, dst + offset, length, head);
        takeMarks(head, &step);
      }
    }
    std::memset(dst + offset + step.delivered, 0, static_cast<size_t>(length - step.delivered));
    total += step.delivered;
    if (sink != nullptr) sink(context, step);
    return true;
  });
  return total;
}

int D88Image::readTrackIds(int track, uint8_t* dst, int len) {
  return copyTrackHeads(track, dst, len, SectorHeader::kIdSize);
}

int D88Image::readTrackHeads(int track, uint8_t* dst, int len) {
  return copyTrackHeads(track, dst, len, SectorHeader::kSize);
}

int D88Image::copyTrackHeads(int track, uint8_t* dst, int len, int width) {
  static_assert(SectorHeader::kCylinderOffset == 0, "a head is copied from its ID");
  const int64_t start = trackStart(track);
  if (len < width || start < 0) return 0;
  int written = 0;
  RecordCursor cursor(window_, start, false, &headsRead_);
  while (written <= len - width && cursor.next()) {
    std::memcpy(dst + written, cursor.head(), static_cast<size_t>(width));
    written += width;
  }
  return written;
}

}  // namespace d88
