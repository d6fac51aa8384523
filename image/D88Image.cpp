#include "d88image/D88Image.h"

#include <algorithm>
#include <cstring>

namespace d88 {
namespace {

// Positions the stream at byte `pos` from the start. Returns false on failure.
bool seekTo(std::FILE* f, int64_t pos) {
#if defined(_WIN32)
  return _fseeki64(f, pos, SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
#endif
}

}  // namespace

D88Image::D88Image() = default;

D88Image::~D88Image() { close(); }

void D88Image::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  diskCount_ = 0;
  windowStart_ = 0;
  windowLength_ = 0;
  windowAtEnd_ = false;
}

bool D88Image::open(const char* path) {
  close();
  if (path == nullptr) {
    mediaType_ = -1;
    return true;
  }
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // The reader buffers through its own window; a stream buffer on top of it
  // would only copy every byte twice.
  std::setvbuf(f, nullptr, _IONBF, 0);
  file_ = f;

  uint8_t header[DiskHeader::kSize];
  int64_t pos = 0;
  while (diskCount_ < kMaxDisks) {
    diskOffsets_[diskCount_] = static_cast<int32_t>(pos);
    if (readAt(pos, header, DiskHeader::kSize) < DiskHeader::kSize) break;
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
  if (file_ == nullptr) return false;
  resetCurrentDisk();
  if (index < 0 || index >= diskCount_) return false;
  uint8_t header[DiskHeader::kSize];
  if (readAt(diskOffsets_[index], header, DiskHeader::kSize) < DiskHeader::kSize) return false;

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
  if (file_ == nullptr || track < 0 || track >= DiskHeader::kTrackCount) return -1;
  const int32_t entry = trackTable_[track];
  if (entry <= 0 || entry > diskSize_) return -1;
  return int64_t{diskOffset_} + entry;
}

int D88Image::readSector(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0) return 0;
  int64_t pos = trackStart(track);
  if (pos < 0) return 0;
  uint8_t raw[SectorHeader::kSize];
  // Each record moves pos on by at least a header, and readAt delivers
  // nothing at or past the position limit, so the walk always ends.
  for (int64_t i = 0;; ++i) {
    if (readAt(pos, raw, SectorHeader::kSize) < SectorHeader::kSize) return 0;
    const SectorHeader s = SectorHeader::decode(raw);
    pos += SectorHeader::kSize;
    if (s.sectorCount == 0) return 0;
    if (s.c == c && s.h == h && s.r == r && s.n == n) {
      return readAt(pos, dst, std::min<int>(s.dataSize, len));
    }
    pos += s.dataSize;
    if (i == s.sectorCount - 1) return 0;
  }
}

int D88Image::readSectors(int track, int c, int h, int r, int n, uint8_t* dst, int len) {
  if (len <= 0 || n < 0 || n > kMaxSizeCode) return 0;
  const int unit = kSectorLengthBase << n;
  int total = 0;
  while (total < len) {
    const int step = std::min(unit, len - total);
    if (readSector(track, c, h, r, n, dst + total, step) < step) return total;
    total += step;
    // A sector was found, so c, h and r are byte values and track is below
    // the table's size: none of the steps below can overflow.
    if (r == lastSector_) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector_;
    } else {
      ++r;
    }
  }
  return total;
}

int D88Image::readTrackIds(int track, uint8_t* dst, int len) {
  if (len < 4) return 0;
  int64_t pos = trackStart(track);
  if (pos < 0) return 0;
  uint8_t raw[SectorHeader::kSize];
  int written = 0;
  for (int64_t i = 0; written <= len - 4; ++i) {
    if (readAt(pos, raw, SectorHeader::kSize) < SectorHeader::kSize) break;
    const SectorHeader s = SectorHeader::decode(raw);
    dst[written++] = s.c;
    dst[written++] = s.h;
    dst[written++] = s.r;
    dst[written++] = s.n;
    pos += SectorHeader::kSize + int64_t{s.dataSize};
    if (i == s.sectorCount - 1) break;
  }
  return written;
}

bool D88Image::fillWindow(int64_t pos) {
  if (!seekTo(file_, pos)) return false;
  const size_t got = std::fread(window_, 1, kWindowSize, file_);
  windowStart_ = pos;
  windowLength_ = static_cast<int>(got);
  windowAtEnd_ = got < static_cast<size_t>(kWindowSize);
  return true;
}

int D88Image::readAt(int64_t pos, uint8_t* dst, int len) {
  if (file_ == nullptr || pos < 0 || pos >= kPositionLimit) return 0;
  len = static_cast<int>(std::min<int64_t>(len, kPositionLimit - pos));
  const int64_t windowEnd = windowStart_ + windowLength_;
  const bool inside = pos >= windowStart_ && (pos + len <= windowEnd || windowAtEnd_);
  if (!inside && !fillWindow(pos)) return 0;
  const int64_t available = windowStart_ + windowLength_ - pos;
  const int k = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(len, available)));
  if (k > 0) std::memcpy(dst, window_ + (pos - windowStart_), static_cast<size_t>(k));
  return k;
}

}  // namespace d88
