#include "d88image/D88Image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace d88 {
namespace {

// Reads up to len bytes at file position pos into dst. Returns the bytes
// read, or -1 when the position cannot be reached (an unseekable file).
int64_t readFileAt(std::FILE* f, int64_t pos, uint8_t* dst, int len) {
#if defined(_WIN32)
  if (_fseeki64(f, pos, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(std::fread(dst, 1, static_cast<size_t>(len), f));
#else
  // One positioned read; the stream's own position and buffer are unused.
  int64_t total = 0;
  while (total < len) {
    const ssize_t n = ::pread(fileno(f), dst + total, static_cast<size_t>(len - total),
                              static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && total == 0) return -1;
    if (n <= 0) break;
    total += n;
  }
  return total;
#endif
}

}  // namespace

// The common case, kept small enough to inline into the record walks: all
// of the bytes are in the window already.
inline const uint8_t* D88Image::windowAt(int64_t pos, int len, int64_t anchor, int* got) {
  const int64_t offset = pos - windowStart_;
  if (offset >= 0 && offset + len <= windowLength_ && pos + len <= kPositionLimit) {
    *got = len;
    return window_ + offset;
  }
  return refillAt(pos, len, anchor, got);
}

const uint8_t* D88Image::refillAt(int64_t pos, int len, int64_t anchor, int* got) {
  *got = 0;
  if (file_ == nullptr || pos < 0 || pos >= kPositionLimit) return nullptr;
  len = static_cast<int>(std::min<int64_t>(len, kPositionLimit - pos));
  const int64_t windowEnd = windowStart_ + windowLength_;
  const bool inside = pos >= windowStart_ && (pos + len <= windowEnd || windowAtEnd_);
  if (!inside) {
    // Starting the window at the anchor keeps the whole track in it, so the
    // next walk from the track's start needs no refill.
    const bool anchorFits = anchor >= 0 && anchor <= pos && pos + len - anchor <= kWindowSize;
    if (!fillWindow(anchorFits ? anchor : pos)) return nullptr;
  }
  // A position past the end of the file, known from a window that reached
  // it, has nothing to deliver and no place in the window.
  const int64_t available = windowStart_ + windowLength_ - pos;
  if (available <= 0) return nullptr;
  *got = static_cast<int>(std::min<int64_t>(len, available));
  return window_ + (pos - windowStart_);
}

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

  // The scan needs only each disk's size field: it reads the headers
  // directly rather than filling the window at every disk.
  uint8_t header[DiskHeader::kSize];
  int64_t pos = 0;
  while (diskCount_ < kMaxDisks) {
    diskOffsets_[diskCount_] = static_cast<int32_t>(pos);
    if (readFileAt(file_, pos, header, DiskHeader::kSize) < DiskHeader::kSize) break;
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
  const int64_t start = trackStart(track);
  if (start < 0) return 0;
  // An ID byte outside 0..255 matches no record: the walk would find nothing.
  const auto isByte = [](int v) { return v >= 0 && v <= 0xFF; };
  if (!isByte(c) || !isByte(h) || !isByte(r) || !isByte(n)) return 0;
  const uint8_t id[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                         static_cast<uint8_t>(n)};
  // Each record moves pos on by at least a header, and the window delivers
  // nothing at or past the position limit, so the walk always ends.
  int64_t pos = start;
  for (int64_t i = 0;; ++i) {
    int got = 0;
    const uint8_t* head = windowAt(pos, SectorHeader::kSize, start, &got);
    if (got < SectorHeader::kSize) return 0;
    const int count = readLe16(head + SectorHeader::kSectorCountOffset);
    const int dataSize = readLe16(head + SectorHeader::kDataSizeOffset);
    if (count == 0) return 0;
    pos += SectorHeader::kSize;
    if (std::memcmp(head + SectorHeader::kCylinderOffset, id, sizeof id) == 0) {
      return readAt(pos, dst, std::min(dataSize, len), start);
    }
    pos += dataSize;
    if (i == count - 1) return 0;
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
  const int64_t start = trackStart(track);
  if (start < 0) return 0;
  int written = 0;
  int64_t pos = start;
  for (int64_t i = 0; written <= len - 4; ++i) {
    int got = 0;
    const uint8_t* head = windowAt(pos, SectorHeader::kSize, start, &got);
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

bool D88Image::fillWindow(int64_t start) {
  const int64_t got = readFileAt(file_, start, window_, kWindowSize);
  if (got < 0) return false;
  windowStart_ = start;
  windowLength_ = static_cast<int>(got);
  windowAtEnd_ = got < kWindowSize;
  return true;
}

int D88Image::readAt(int64_t pos, uint8_t* dst, int len, int64_t anchor) {
  int got = 0;
  const uint8_t* src = windowAt(pos, len, anchor, &got);
  if (got > 0) std::memcpy(dst, src, static_cast<size_t>(got));
  return got;
}

}  // namespace d88
