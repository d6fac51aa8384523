/*
 * Holds a whole disk image in memory and answers sector and track queries by walking the records
 * one at a time from the track's start, with no index or cache. open loads the bytes and lists the
 * disks, selectDisk copies one disk's header fields, and the track reads then work from those.
 * Every byte taken from the image goes through readAt, so the end of the file and the failing
 * range act alike on headers, heads and data. Reads report trouble as short counts.
 */
#include "PlainReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d88test {
namespace {

// Disk starts at or past this offset are not followed, so each recorded one fits an int32_t.
constexpr int64_t kLimit = int64_t{1} << 31;

// The top byte is widened to unsigned before the shift, since a set high bit would not fit an int.
// A field of FF FF FF FF comes out as -1.
int32_t le32(const uint8_t* p) {
  const uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(u);
}

int le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

// A field added to RunStep needs a term here, or differences in it go unnoticed.
bool sameStep(const d88::D88Image::RunStep& a, const d88::D88Image::RunStep& b) {
  return a.offset == b.offset && a.length == b.length && a.delivered == b.delivered &&
         a.found == b.found && a.track == b.track && a.c == b.c && a.h == b.h && a.r == b.r &&
         a.density == b.density && a.deleted == b.deleted && a.status == b.status;
}

PlainReader::~PlainReader() = default;

int64_t PlainReader::readAt(int64_t pos, uint8_t* dst, int64_t len) {
  const int64_t size = static_cast<int64_t>(bytes_.size());
  if (!open_ || pos < 0 || pos >= size || len <= 0) return 0;
  len = std::min(len, size - pos);
  // A read that touches the failing range is cut at its start. With the range 100 to 200, 20 bytes
  // asked at 90 give 10, any read at 150 gives 0, and one at 200 is not cut.
  if (pos < failTo_ && pos + len > failFrom_) len = std::max<int64_t>(failFrom_ - pos, 0);
  if (len > 0) std::memcpy(dst, bytes_.data() + pos, static_cast<size_t>(len));
  return len;
}

bool PlainReader::open(const char* path) {
  open_ = false;
  bytes_.clear();
  diskCount_ = 0;
  if (path == nullptr) {
    mediaType_ = writeProtect_ = -1;
    return true;
  }
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    bytes_.insert(bytes_.end(), chunk, chunk + n);
    if (bytes_.size() >= static_cast<size_t>(kLimit)) break;
  }
  std::fclose(f);
  // The last chunk may overshoot the limit, so the excess is cut off.
  if (bytes_.size() > static_cast<size_t>(kLimit)) bytes_.resize(static_cast<size_t>(kLimit));
  open_ = true;
  uint8_t header[688];
  int64_t pos = 0;
  while (diskCount_ < 64) {
    diskOffsets_[diskCount_] = static_cast<int32_t>(pos);
    if (readAt(pos, header, 688) < 688) break;
    // The size is signed, so a disk can lead back to an earlier one, and a size of 0 finds the
    // same disk until the count reaches 64.
    pos += le32(header + 28);
    ++diskCount_;
    if (pos < 0 || pos >= kLimit) break;
  }
  return true;
}

bool PlainReader::selectDisk(int index) {
  if (!open_) return false;
  // Cleared before the index is checked: after a failed selection the size is 0, so trackStart
  // turns down every entry left in the old table.
  diskOffset_ = -1;
  mediaType_ = writeProtect_ = -1;
  diskSize_ = 0;
  std::memset(diskName_, 0, sizeof diskName_);
  if (index < 0 || index >= diskCount_) return false;
  uint8_t header[688];
  if (readAt(diskOffsets_[index], header, 688) < 688) return false;
  diskOffset_ = diskOffsets_[index];
  for (int t = 0; t < 164; ++t) trackTable_[t] = le32(header + 32 + 4 * t);
  mediaType_ = header[27];
  writeProtect_ = header[26];
  diskSize_ = le32(header + 28);
  for (int i = 0; i < 16 && header[i] != 0; ++i) diskName_[i] = static_cast<char>(header[i]);
  return true;
}

int64_t PlainReader::trackStart(int track) const {
  if (!open_ || track < 0 || track >= 164) return -1;
  const int32_t entry = trackTable_[track];
  // Entries count from the disk's header; one equal to the disk's size still passes.
  if (entry <= 0 || entry > diskSize_) return -1;
  return int64_t{diskOffset_} + entry;
}

int PlainReader::find(int track, int64_t c, int64_t h, int64_t r, int n, uint8_t* head,
                      uint8_t* dst, int len) {
  const int64_t start = trackStart(track);
  if (start < 0) return -1;
  int64_t pos = start;
  for (int64_t i = 0;; ++i) {
    if (readAt(pos, head, 16) < 16) return -1;
    const int count = le16(head + 4), size = le16(head + 14);
    // Each record's own count is tested against its place in the walk, not the first record's.
    // With 9 in every head the walk ends after i = 8, and the last record is still compared before
    // that.
    if (count == 0) return -1;
    if (head[0] == c && head[1] == h && head[2] == r && head[3] == n) {
      // May be 0 or less than asked when the record is short or the file ends; only -1 means not
      // found.
      return static_cast<int>(readAt(pos + 16, dst, std::min(size, len)));
    }
    pos += 16 + size;
    if (i == count - 1) return -1;
  }
}

d88::D88Image::SectorRead PlainReader::readSector(int track, d88::D88Image::SectorId id,
                                                  uint8_t* dst, int len,
                                                  d88::D88Image::SectorRange) {
  d88::D88Image::SectorRead read{0, false, 0, 0, 0};
  if (len <= 0) return read;
  uint8_t head[16];
  const int got = find(track, id.c, id.h, id.r, id.n, head, dst, len);
  if (got < 0) return read;
  read = {got, true, head[6], head[7], head[8]};
  return read;
}

// The place after (track, c, h, r) in a run: the next sector number, or
// after the range's last one the first of the other side, on the next track.
template <typename T>
void PlainReader::stepOn(d88::D88Image::SectorRange range, T* track, T* c, T* h, T* r) {
  // With a range of 1 to 9, side 0 of c 1 at r 9 on track 2 leads to side 1, r 1 on track 3, and
  // after that side to c 2, side 0 on track 4.
  if (*r != range.last) {
    ++*r;
    return;
  }
  ++*track;
  if (*h == 0) {
    *h = 1;
  } else {
    *h = 0;
    ++*c;
  }
  *r = range.first;
}

int PlainReader::readSectors(d88::D88Image::RunStart start, d88::D88Image::SectorRange range,
                             uint8_t* dst, int len) {
  int track = start.track, c = start.id.c, h = start.id.h, r = start.id.r;
  const int n = start.id.n;
  // 128 << 23 is the largest unit an int holds.
  if (len <= 0 || n < 0 || n > 23) return 0;
  int unit = 128 << n;
  int total = 0;
  while (total < len) {
    if (len - total < unit) unit = len - total;
    // A short sector ends the run and its bytes are not counted, though they may already be in
    // dst.
    if (readSector(track, {c, h, r, n}, dst + total, unit).delivered < unit) return total;
    total += unit;
    stepOn(range, &track, &c, &h, &r);
  }
  return total;
}

// The first `width` bytes of each record head, in stored order.
int PlainReader::copyHeads(int track, uint8_t* dst, int len, int width) {
  const int64_t start = trackStart(track);
  if (start < 0) return 0;
  int written = 0;
  int64_t pos = start;
  // Only whole heads are written: 10 bytes at width 4 take two. A count of 0 does not end this
  // walk, unlike find's.
  for (int64_t i = 0; width * (i + 1) <= len; ++i) {
    uint8_t head[16];
    if (readAt(pos, head, 16) < 16) break;
    std::memcpy(dst + width * i, head, static_cast<size_t>(width));
    written += width;
    pos += 16 + le16(head + 14);
    if (i == le16(head + 4) - 1) break;
  }
  return written;
}

int PlainReader::readTrackIds(int track, uint8_t* dst, int len) {
  return copyHeads(track, dst, len, 4);
}

int PlainReader::readTrackHeads(int track, uint8_t* dst, int len) {
  return copyHeads(track, dst, len, 16);
}

int PlainReader::readRun(d88::D88Image::RunStart start, d88::D88Image::SectorRange range,
                         uint8_t* dst, int len, d88::D88Image::RunStepSink sink) {
  const int n = start.id.n;
  if (len <= 0 || n < 0 || n > 23) return 0;
  const int unit = 128 << n;
  int total = 0;
  // Misses do not end this run, so the position is kept in 64 bits, where stepping past the int
  // range cannot overflow.
  int64_t t = start.track, cc = start.id.c, hh = start.id.h, rr = start.id.r;
  for (int64_t offset = 0; offset < len;) {
    d88::D88Image::RunStep step{};
    step.offset = offset;
    step.length = static_cast<int>(std::min<int64_t>(unit, len - offset));
    step.track = t;
    step.c = cc;
    step.h = hh;
    step.r = rr;
    // Zeroed first, so what a missing or short sector does not fill reads as 0.
    std::memset(dst + offset, 0, static_cast<size_t>(step.length));
    uint8_t head[16];
    // The track is checked before the cast, which could otherwise narrow a large value to a valid
    // track.
    const int got = t >= 0 && t < 164
                        ? find(static_cast<int>(t), cc, hh, rr, n, head, dst + offset, step.length)
                        : -1;
    if (got >= 0) {
      step.found = true;
      step.delivered = got;
      step.density = head[6];
      step.deleted = head[7];
      step.status = head[8];
      total += got;
    }
    if (sink.call != nullptr) sink.call(sink.context, step);
    // Moves by the place's length, not by what arrived, so later sectors keep their offsets. For n
    // 1 and 600 bytes the steps start at 0, 256 and 512, the last 88 long.
    offset += step.length;
    stepOn(range, &t, &cc, &hh, &rr);
  }
  return total;
}

}  // namespace d88test
