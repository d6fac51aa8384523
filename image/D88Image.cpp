#include "d88image/D88Image.h"

#include <algorithm>
#include <cstring>

namespace d88 {
namespace {

bool isByte(int v) { return v >= 0 && v <= 0xFF; }

uint32_t idOf(uint8_t c, uint8_t h, int r, uint8_t n) {
  return WalkMemo::idOf(c, h, static_cast<uint8_t>(r), n);
}

uint32_t idAt(const uint8_t* head) {
  return WalkMemo::idOf(head[SectorHeader::kCylinderOffset], head[SectorHeader::kHeadOffset],
                        head[SectorHeader::kRecordOffset], head[SectorHeader::kSizeCodeOffset]);
}

// A walk of at most this many records is not kept in the memo's sets:
// walking it again costs about what looking it up does.
constexpr int64_t kCheapWalk = 64;

// A walk that has settled every ID it looks for goes on noting records for
// up to as many places again, plus this many: on a plain track the walk has
// ended by then; on a long one the records after are often the next ones
// asked for.
constexpr int64_t kNoteAfterSettled = 64;

// A sector count ends a walk at place count - 1, at most 65,534. From place
// 65,535 on, only a count of 0 or the end of the file ends it, so what lies
// ahead of a record no longer depends on the place at which a walk met it.
constexpr int64_t kPlaceFree = 0xFFFF;
// There, the first record past each 256 KiB boundary of the file is a
// landmark: walks from different starts that run into the same chain meet
// at the same landmarks, and what one found past a landmark serves the
// others, which stop there.
constexpr int kLandmarkShift = 18;
// A walk leaves what it found at its first few landmarks.
constexpr int kLandmarksKept = 8;

}  // namespace

// The IDs a walk looks for, all of one C, H and N, and what the walk found
// for each, by sector number.
struct D88Image::Wanted {
  explicit Wanted(const WalkMemo::Places& p) : places(p) {
    places.all([this](int s) {
      found[s] = WalkMemo::kAbsent;
      ++unsettled;
      return true;
    });
  }

  const WalkMemo::Places places;
  int unsettled = 0;
  WalkMemo::Found found[256];  // set only for the sector numbers of places
};

D88Image::D88Image() = default;

D88Image::~D88Image() = default;

bool D88Image::open(const char* path) {
  window_.close();
  memo_.clear();
  diskCount_ = 0;
  if (path == nullptr) {
    mediaType_ = -1;
    return true;
  }
  if (!window_.open(path)) return false;

  // The scan needs only each disk's size field: it reads the headers
  // directly rather than filling the window at every disk.
  uint8_t header[DiskHeader::kSize];
  int64_t pos = 0;
  while (diskCount_ < kMaxDisks) {
    diskOffsets_[diskCount_] = static_cast<int32_t>(pos);
    if (window_.readDirect(pos, header, DiskHeader::kSize) < DiskHeader::kSize) break;
    const int64_t next = pos + readLe32(header + DiskHeader::kDiskSizeOffset);
    ++diskCount_;
    if (next < 0 || next >= kPositionLimit) break;
    pos = next;
  }
  return true;
}

void D88Image::resetCurrentDisk() {
  diskOffset_ = -1;
  mediaType_ = -1;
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
  diskSize_ = readLe32(header + DiskHeader::kDiskSizeOffset);
  const uint8_t* name = header + DiskHeader::kNameOffset;
  const uint8_t* end = std::find(name, name + DiskHeader::kNameSize, 0);
  std::copy(name, end, diskName_);
  return true;
}

void D88Image::setSectorRange(int first, int last) {
  firstSector_ = first;
  lastSector_ = last;
}

int64_t D88Image::trackStart(int track) const {
  if (!window_.isOpen() || track < 0 || track >= DiskHeader::kTrackCount) return -1;
  const int32_t entry = trackTable_[track];
  if (entry <= 0 || entry > diskSize_) return -1;
  return int64_t{diskOffset_} + entry;
}

int D88Image::readSector(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0) return 0;
  const int64_t start = trackStart(track);
  if (start < 0) return 0;
  // An ID byte outside 0..255 matches no record: the walk would find nothing.
  if (!isByte(c) || !isByte(h) || !isByte(r) || !isByte(n)) return 0;
  return readFrom(start, static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                  static_cast<uint8_t>(n), dst, len);
}

int D88Image::readFrom(int64_t start, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t* dst,
                       int len) {
  WalkMemo::Found found;
  if (!memo_.find(start, WalkMemo::idOf(c, h, r, n), &found)) found = walk(start, c, h, r, n);
  if (found.record < 0) return 0;
  return window_.copy(int64_t{found.record} + SectorHeader::kSize, dst,
                      std::min<int>(found.dataSize, len), start);
}

WalkMemo::Found D88Image::walk(int64_t start, uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  // The sector numbers looked for: r, and the range's others on this side,
  // which a run asks for next.
  Wanted w(WalkMemo::Places(r, firstSector_, lastSector_));
  const uint32_t errorsBefore = window_.errors();
  memo_.beginWalk();
  int64_t settledAt = -1;
  int64_t landmarks[kLandmarksKept];
  int kept = 0;
  // Each record moves pos on by at least a header, and the window delivers
  // nothing at or past the position limit, so the walk always ends.
  int64_t pos = start, previous = start;
  int64_t i = 0;
  for (; settledAt < 0 || i <= 2 * settledAt + kNoteAfterSettled; ++i) {
    int got = 0;
    const uint8_t* head = window_.view(pos, SectorHeader::kSize, start, &got);
    if (got < SectorHeader::kSize) break;
    if (i >= kPlaceFree && (pos >> kLandmarkShift) != (previous >> kLandmarkShift)) {
      if (kept < kLandmarksKept) landmarks[kept++] = pos;
      if (settleAtLandmark(pos, c, h, n, &w)) break;
    }
    const int count = readLe16(head + SectorHeader::kSectorCountOffset);
    const uint16_t dataSize = readLe16(head + SectorHeader::kDataSizeOffset);
    if (count == 0) break;
    if (head[SectorHeader::kSizeCodeOffset] == n) {
      const WalkMemo::Found here{static_cast<int32_t>(pos), dataSize};
      const int s = head[SectorHeader::kRecordOffset];
      const bool isWanted = head[SectorHeader::kCylinderOffset] == c &&
                            head[SectorHeader::kHeadOffset] == h && w.places.has(s);
      if (!isWanted) {
        memo_.note(start, idAt(head), here);
      } else if (w.found[s].record < 0) {
        w.found[s] = here;
        if (--w.unsettled == 0) settledAt = i;
      }
    }
    previous = pos;
    pos += SectorHeader::kSize + int64_t{dataSize};
    if (i == count - 1) break;
  }
  // A walk cut short by a read error is not remembered: the bytes past the
  // error are unknown, not absent. Otherwise every ID looked for is
  // settled: a walk stops early only when all were found, one that ended by
  // its end rule or the end of the file found the rest absent, and one that
  // stopped at a landmark took the rest from it.
  if (window_.errors() == errorsBefore) {
    memo_.rememberWalk(start, c, h, n, w.places, w.found, i >= kCheapWalk);
    for (int l = 0; l < kept; ++l) {
      // What was found before a landmark says nothing of what lies past it.
      w.places.all([&](int s) {
        const WalkMemo::Found f = w.found[s];
        if (f.record < 0 || f.record >= landmarks[l]) {
          memo_.rememberTail(landmarks[l], idOf(c, h, s, n), f);
        }
        return true;
      });
    }
  }
  return w.found[r];
}

bool D88Image::settleAtLandmark(int64_t landmark, uint8_t c, uint8_t h, uint8_t n, Wanted* w) {
  w->places.all([&](int s) {
    if (w->found[s].record >= 0) return true;
    WalkMemo::Found tail;
    if (!memo_.findTail(landmark, idOf(c, h, s, n), &tail)) return false;
    w->found[s] = tail;
    return --w->unsettled > 0;
  });
  return w->unsettled == 0;
}

int D88Image::readSectors(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0 || n < 0 || n > kMaxSizeCode) return 0;
  const int unit = kSectorLengthBase << n;
  int total = 0;
  // One pass per track: what readSector checks of the track and of C and H
  // holds for all of the run's sectors on it.
  while (total < len) {
    const int64_t start = trackStart(track);
    if (start < 0 || !isByte(c) || !isByte(h)) return total;
    for (;; ++r) {
      if (!isByte(r)) return total;
      const int step = std::min(unit, len - total);
      if (readFrom(start, static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                   static_cast<uint8_t>(n), dst + total, step) < step) {
        return total;
      }
      total += step;
      if (total == len) return total;
      if (r == lastSector_) break;
    }
    // After the range's last sector number: the first one of the other side,
    // on the next track. A sector was found, so c is a byte value and track
    // is below the table's size: neither step can overflow.
    ++track;
    if (h == 0) {
      h = 1;
    } else {
      h = 0;
      ++c;
    }
    r = firstSector_;
  }
  return total;
}

int D88Image::readTrackIds(int track, uint8_t* dst, int len) {
  if (len < 4) return 0;
  const int64_t start = trackStart(track);
  if (start < 0) return 0;
  int written = 0;
  int64_t pos = start;
  for (int64_t i = 0; written <= len - 4; ++i) {
    int got = 0;
    const uint8_t* head = window_.view(pos, SectorHeader::kSize, start, &got);
    if (got < SectorHeader::kSize) break;
    const SectorHeader s = SectorHeader::decode(head);
    dst[written++] = s.c;
    dst[written++] = s.h;
    dst[written++] = s.r;
    dst[written++] = s.n;
    pos += SectorHeader::kSize + int64_t{s.dataSize};
    if (i == s.sectorCount - 1) break;
  }
  return written;
}

}  // namespace d88
