/*
 * Turns a description of disks into the bytes of a D88 image, and a flat array of sectors into
 * such a description. Volume fills its array by slot and by file, toDisk cuts it into records,
 * buildDisk lays header and records out in one buffer, and buildImage joins the disks. Offsets are
 * read off the growing buffer, so the order of steps in buildDisk matters.
 */
#include "D88Writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "d88image/D88Format.h"

namespace d88test {

using d88::DiskHeader;
using d88::SectorHeader;

// The buffer must already reach past the last byte written; neither function grows it. 0x1234 is
// stored as 34 12.
void putLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

void appendRecord(Bytes& out, const Record& rec, size_t recordsOnTrack) {
  Bytes head(SectorHeader::kSize, 0);
  head[SectorHeader::kCylinderOffset] = rec.c;
  head[SectorHeader::kHeadOffset] = rec.h;
  head[SectorHeader::kRecordOffset] = rec.r;
  head[SectorHeader::kSizeCodeOffset] = rec.n;
  head[SectorHeader::kDensityOffset] = rec.density;
  head[SectorHeader::kDeletedOffset] = rec.deleted;
  head[SectorHeader::kStatusOffset] = rec.status;
  // Without an override the count keeps only its low 16 bits, and so does the data size below.
  putLe16(head, SectorHeader::kSectorCountOffset,
          rec.sectorCount.value_or(static_cast<uint16_t>(recordsOnTrack)));
  putLe16(head, SectorHeader::kDataSizeOffset,
          rec.dataSize.value_or(static_cast<uint16_t>(rec.data.size())));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), rec.data.begin(), rec.data.end());
}

}  // namespace

Bytes buildDisk(const Disk& disk) {
  Bytes out(DiskHeader::kSize, 0);
  // A longer name is cut; a shorter one leaves zeros behind it.
  std::copy_n(disk.name.begin(), std::min<size_t>(disk.name.size(), DiskHeader::kNameSize),
              out.begin() + DiskHeader::kNameOffset);
  out[DiskHeader::kMediaTypeOffset] = disk.mediaType;
  out[DiskHeader::kWriteProtectOffset] = disk.writeProtect;
  for (const auto& [index, track] : disk.tracks) {
    // Must come before the track's records are appended, while the buffer's length is still the
    // track's start. The offset counts from this disk's own header, and a track not in the map
    // keeps entry 0.
    putLe32(out, DiskHeader::kTrackTableOffset + index * DiskHeader::kTrackEntrySize,
            static_cast<uint32_t>(out.size()));
    for (const Record& rec : track.records) appendRecord(out, rec, track.records.size());
  }
  // Runs after the real offsets are in, so an override wins; it may also name a track that has no
  // records.
  for (const auto& [index, entry] : disk.trackEntryOverrides) {
    putLe32(out, DiskHeader::kTrackTableOffset + index * DiskHeader::kTrackEntrySize,
            static_cast<uint32_t>(entry));
  }
  // Last, because the default is the finished length. A negative override is stored as its two's
  // complement bits.
  putLe32(out, DiskHeader::kDiskSizeOffset,
          static_cast<uint32_t>(disk.sizeField.value_or(static_cast<int32_t>(out.size()))));
  return out;
}

Bytes buildImage(const std::vector<Disk>& disks) {
  Bytes out;
  for (const Disk& d : disks) {
    const Bytes b = buildDisk(d);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Volume::Volume() : raw_(static_cast<size_t>(kSectors) * kSectorSize, 0) {}

void Volume::setSlot(int j, const Bytes& slot) {
  // Slots run on across sector borders: slot 32 starts at byte 512 of the directory, which is
  // sector 9.
  std::copy(slot.begin(), slot.end(), sector(kDirectorySector) + j * 16);
}

void Volume::setFile(int j, const std::string& name, const std::string& ext, uint16_t first,
                     uint16_t last) {
  setSlot(j, slotBytes(name, ext.empty() ? ' ' : '.', ext, first, last));
}

void Volume::addFile(int j, const std::string& name, const std::string& ext, uint16_t first,
                     const Bytes& content) {
  // Rounds up to whole sectors: 600 bytes need (600 + 511) / 512 = 2, so a file at 13 ends at 14.
  // Empty content would give 0, hence the minimum of 1.
  const size_t sectors = std::max<size_t>(1, (content.size() + kSectorSize - 1) / kSectorSize);
  std::copy(content.begin(), content.end(), sector(first));
  setFile(j, name, ext, first, static_cast<uint16_t>(first + sectors - 1));
}

void Volume::endDirectory(int j) {
  Bytes slot(16, 0);
  slot[0] = '@';
  setSlot(j, slot);
}

void Volume::fillWithPattern(uint32_t seed) {
  // Replaces the whole volume, so files and slots set earlier are lost; call this first.
  raw_ = pattern(raw_.size(), seed);
  std::fill(sector(kDirectorySector), sector(kFirstFileSector), 0);
}

Disk Volume::toDisk(const std::string& name,
                    const std::function<std::vector<int>(int track)>& order) const {
  Disk disk;
  disk.name = name;
  for (int t = 0; t < kTracks; ++t) {
    std::vector<int> numbers(kSectorsPerTrack);
    std::iota(numbers.begin(), numbers.end(), 1);
    // Each number picks the source sector below, so it must lie in 1..9.
    if (order) numbers = order(t);
    Track& track = disk.tracks[t];
    for (int r : numbers) {
      Record rec;
      rec.c = static_cast<uint8_t>(t / 2);
      rec.h = static_cast<uint8_t>(t % 2);
      rec.r = static_cast<uint8_t>(r);
      rec.n = 2;
      // Record numbers start at 1, sectors at 0: track 3, record 2 is sector 3 * 9 + 2 - 1 = 28,
      // on cylinder 1, head 1.
      const uint8_t* src = raw_.data() + (t * kSectorsPerTrack + r - 1) * kSectorSize;
      rec.data.assign(src, src + kSectorSize);
      track.records.push_back(std::move(rec));
    }
  }
  return disk;
}

Bytes slotBytes(const std::string& name, char separator, const std::string& ext, uint16_t first,
                uint16_t last) {
  // Spaces pad whatever the name and extension leave free; longer ones are cut to 8 and 3 bytes.
  Bytes slot(16, ' ');
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 8), slot.begin());
  slot[8] = static_cast<uint8_t>(separator);
  std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), slot.begin() + 9);
  putLe16(slot, 12, first);
  putLe16(slot, 14, last);
  return slot;
}

Bytes pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  // The + 1 lets seed 0 start from 1; from state 0 the shifts below would yield nothing but zeros.
  // A shorter pattern is a prefix of a longer one with the same seed.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // If the open failed, the write does nothing and the stream's state reports it.
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // An empty file gives the same result as an unreadable one.
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace d88test
