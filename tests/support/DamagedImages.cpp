/*
 * Builds one small two-disk image and hands damaged copies of it to a visitor until the visitor
 * returns false. Each sweep rebuilds the same base and walks it in a fixed order, so the n-th
 * image is the same on every run. The positions to damage are computed from the layout buildDisk
 * gives the first disk: header, then equally long records back to back.
 */
#include "DamagedImages.h"

#include <algorithm>

#include "d88image/D88Format.h"

namespace d88test {
namespace {

using d88::DiskHeader;
using d88::SectorHeader;

constexpr int kRecordBytes = SectorHeader::kSize + Volume::kSectorSize;
constexpr int kTrackBytes = Volume::kSectorsPerTrack * kRecordBytes;
constexpr int kKeptTracks = 6;

}  // namespace

Bytes sweepBaseImage() {
  std::vector<Disk> disks;
  for (int i = 0; i < 2; ++i) {
    Volume v;
    // The highest sector used is 35 (3000 bytes from 30 take 6), inside the 54 that six tracks
    // keep. Slots 0 and 2 share a name on purpose of the data: both list FIRST.TXT, with different
    // content.
    v.addFile(0, "FIRST", "TXT", 13, pattern(600, i));
    v.addFile(1, "SECOND", "", 16, pattern(5000, i + 10));
    v.addFile(2, "FIRST", "TXT", 30, pattern(3000, i + 20));
    Disk d = v.toDisk("SWEEP");
    // The dropped tracks also lose their table entries, which stay 0.
    d.tracks.erase(d.tracks.lower_bound(kKeptTracks), d.tracks.end());
    disks.push_back(d);
  }
  return buildImage(disks);
}

void forEachCut(const DamageVisitor& visit) {
  const Bytes image = sweepBaseImage();
  const size_t end = DiskHeader::kSize + 2 * kTrackBytes;
  // Length 0 gives an empty image; the full end is included too.
  for (size_t length = 0; length <= end; ++length) {
    if (!visit(Bytes(image.begin(), image.begin() + static_cast<long>(length)),
               "cut at " + std::to_string(length))) {
      return;
    }
  }
}

void forEachByteExtreme(const DamageVisitor& visit) {
  const Bytes image = sweepBaseImage();
  const size_t end = DiskHeader::kSize + 2 * kRecordBytes;
  for (size_t at = 0; at < end; ++at) {
    for (uint8_t value : {0x00, 0xFF, 0x80}) {
      // A fresh copy keeps the damage to one byte. Where the base already holds the value, the
      // image visited equals the base.
      Bytes damaged = image;
      damaged[at] = value;
      if (!visit(damaged, "byte " + std::to_string(at) + " = " + std::to_string(value))) return;
    }
  }
}

void forEachFieldValue(const DamageVisitor& visit) {
  const Bytes image = sweepBaseImage();
  struct Field {
    size_t at, size;
  };
  std::vector<Field> fields = {{DiskHeader::kNameOffset, DiskHeader::kNameSize},
                               {DiskHeader::kMediaTypeOffset, 1},
                               {DiskHeader::kDiskSizeOffset, 4}};
  for (size_t t = 0; t < DiskHeader::kTrackCount; ++t) {
    fields.push_back({DiskHeader::kTrackTableOffset + DiskHeader::kTrackEntrySize * t,
                      DiskHeader::kTrackEntrySize});
  }
  // The record heads of tracks 0 and 1: C, H, R, N, sector count, data size.
  for (size_t record = 0; record < 2 * Volume::kSectorsPerTrack; ++record) {
    // Record 9 is the first of track 1, as nine records fill track 0.
    const size_t head = DiskHeader::kSize + record * kRecordBytes;
    for (size_t b = 0; b < 4; ++b) fields.push_back({head + SectorHeader::kCylinderOffset + b, 1});
    fields.push_back({head + SectorHeader::kSectorCountOffset, 2});
    fields.push_back({head + SectorHeader::kDataSizeOffset, 2});
  }
  for (const Field& f : fields) {
    Bytes huge(f.size, 0xFF);
    // The last byte is the highest in little-endian order: two bytes FF 7F read as 32767.
    huge.back() = 0x7F;  // the largest positive value of the field's width
    // Seeding by offset makes the garbage repeatable for each field.
    const Bytes values[] = {Bytes(f.size, 0x00), Bytes(f.size, 0xFF), huge,
                            pattern(f.size, static_cast<uint32_t>(f.at))};
    for (const Bytes& v : values) {
      Bytes damaged = image;
      std::copy(v.begin(), v.end(), damaged.begin() + static_cast<long>(f.at));
      if (!visit(damaged, "field at " + std::to_string(f.at))) return;
    }
  }
}

}  // namespace d88test
