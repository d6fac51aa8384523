// The container: the disks of a D88 file, the current disk's header and
// where its tracks start. The sector finder (SectorFinder.cpp), single
// reads and runs (SectorRun.cpp) and track listings (TrackListing.cpp) read
// from what this unit sets up.
#include "d88image/D88Image.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace d88 {

// What the header states of the object: its size on x86-64 (a layout
// change must update the figure there and in README.md), and that it can
// be neither copied nor moved.
#if defined(__x86_64__) && defined(__LP64__)
static_assert(sizeof(D88Image) == 7595648, "update the size stated in D88Image.h and README.md");
#endif
static_assert(!std::is_copy_constructible_v<D88Image> && !std::is_move_constructible_v<D88Image> &&
                  !std::is_copy_assignable_v<D88Image> && !std::is_move_assignable_v<D88Image>,
              "the header says a reader is neither copied nor moved");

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
  finder_.clear();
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

int64_t D88Image::trackStart(int track) const {
  if (!window_.isOpen() || track < 0 || track >= DiskHeader::kTrackCount) return -1;
  const int32_t entry = trackTable_[track];
  if (entry <= 0 || entry > diskSize_) return -1;
  // Nothing at or past the limit is read: such a track has no records.
  const int64_t start = int64_t{diskOffset_} + entry;
  return start < kPositionLimit ? start : -1;
}

}  // namespace d88
