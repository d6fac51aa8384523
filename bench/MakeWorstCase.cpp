// make-worst-case: writes small images that make the program work longest
// or write most, for measuring what a hostile image can cost.
//
//   walk.d88   every track-table entry points at one long track: 64,095
//              empty records, then the 1,440 sectors of the disk, every
//              record's count 65,535; 160 slots each name the whole disk
//              under its own name. A second header's size field leads back
//              to the first disk, so the 64 disk slots hold it 32 times.
//   write.d88  a plain full disk whose 160 slots each name the whole disk:
//              the most bytes written per byte of image.
#include <cstdio>
#include <string>

#include "D88Writer.h"
#include "d88image/D88Format.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Record;
using d88test::Volume;

Volume wholeDiskSlots() {
  Volume v;
  v.fillWithPattern(7);
  for (int j = 0; j < 160; ++j) v.setFile(j, "W" + std::to_string(j), "", 0, Volume::kSectors - 1);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Volume v = wholeDiskSlots();
  const Disk plain = v.toDisk("WRITE");
  if (!d88test::writeFile(dir + "/write.d88", d88test::buildImage({plain}))) return 1;

  Disk walk;
  walk.name = "WALK";
  auto& records = walk.tracks[0].records;
  constexpr int kRecords = 65535, kSectors = Volume::kSectors;
  for (int i = 0; i < kRecords - kSectors; ++i) {
    Record empty;
    empty.c = empty.h = empty.r = 0xFF;
    empty.sectorCount = kRecords;
    records.push_back(empty);
  }
  for (const auto& [t, track] : plain.tracks) {
    for (Record rec : track.records) {
      rec.sectorCount = kRecords;
      records.push_back(rec);
    }
  }
  // Every track of the volume starts at the one track's first record.
  for (int t = 1; t < Volume::kTracks; ++t) walk.trackEntryOverrides[t] = d88::DiskHeader::kSize;
  Bytes image = d88test::buildDisk(walk);
  Disk back;
  back.sizeField = -static_cast<int32_t>(image.size());
  const Bytes tail = d88test::buildDisk(back);
  image.insert(image.end(), tail.begin(), tail.end());
  return d88test::writeFile(dir + "/walk.d88", image) ? 0 : 1;
}
