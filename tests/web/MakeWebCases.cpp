// make-web-cases: writes the images that the browser tests give the page,
// with the tests' D88 writer:
//   names.d88    names that decode alike from Shift_JIS, a control byte in
//                a name, a name on both disks (the later file replaces the
//                earlier), a file without its first sector and one with a
//                sector missing in the middle, a Shift_JIS text padded
//                with zeros to its listed size, and a second disk named
//                with an NEC special character (code page 932's only)
//   collide.d88  a disk for each case of the shared table's collisions
//                (tests/saved-names.json): names one after another that a
//                platform may take for one
//   hostile.d88  every track of one disk starts at one chain of 200,000
//                junk records that never end a walk, the volume's sectors
//                after them; a second header leads back to the disk, so it
//                is found 32 times
//   disks64.d88  the standard benchmark image, 64 full disks of 11 files
//                each, for timing the page
//   slow.d88     one full disk found 32 times, 160 slots each naming the
//                whole disk: 3.8 GB to write, a run long enough to stop
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "HostileImages.h"
#include "d88image/D88Format.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Record;
using d88test::Volume;

Bytes names() {
  Volume first;
  first.addFile(0, "\xFDX", "", 13, d88test::pattern(700, 1));
  first.addFile(1, "\xFEX", "", 15, d88test::pattern(300, 2));
  first.addFile(2,
                "A\x01"
                "B",
                "TXT", 16, d88test::pattern(512, 3));
  first.addFile(3, "README", "TXT", 17, d88test::pattern(1000, 4));
  first.addFile(4, "GONE", "", 30, d88test::pattern(512, 5));
  first.addFile(5, "HOLE", "BIN", 40, d88test::pattern(4 * 512, 6));
  first.addFile(6, "\x83\x65\x83\x58\x83\x67", "DAT", 50, d88test::pattern(200, 7));
  // テキストです。 and a second line, then zeros up to two sectors.
  const std::string text = "\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42\r\nLINE 2\r\n";
  Bytes note(text.begin(), text.end());
  note.resize(1024, 0);
  first.addFile(7, "NOTE", "TXT", 60, note);
  Disk one = first.toDisk("NAMES 1");
  one.tracks[30 / 9].records.erase(one.tracks[30 / 9].records.begin() + 30 % 9);  // GONE
  one.tracks[41 / 9].records.erase(one.tracks[41 / 9].records.begin() + 41 % 9);  // HOLE, 2nd
  Volume second;
  second.addFile(0, "README", "TXT", 13, d88test::pattern(2000, 8));
  return d88test::buildImage({one, second.toDisk("NAMES \x87\x40")});  // "NAMES ①"
}

// One disk a collision case, its files filled with their index (1 up),
// each name split at its last dot into the slot's name and extension.
bool collide(const std::string& path) {
  std::ifstream in(D88_SAVED_NAMES);
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_object() || !table["collisions"].is_array()) return false;
  std::vector<Disk> disks;
  for (const auto& c : table["collisions"]) {
    Volume v;
    int j = 0;
    for (const auto& hex : c["names"]) {
      std::string bytes;
      const std::string h = hex.get<std::string>();
      for (size_t i = 0; i + 1 < h.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
      }
      const size_t dot = bytes.rfind('.');
      v.addFile(j, bytes.substr(0, dot), dot == std::string::npos ? "" : bytes.substr(dot + 1),
                static_cast<uint16_t>(13 + j), Bytes(512, static_cast<uint8_t>(j + 1)));
      ++j;
    }
    disks.push_back(v.toDisk("C"));
  }
  return d88test::writeFile(path, d88test::buildImage(disks));
}

Bytes hostile() {
  Volume v;
  for (int j = 0; j < 5; ++j) {
    v.addFile(j, "F" + std::to_string(j), "BIN", static_cast<uint16_t>(13 + 20 * j),
              d88test::pattern(9 * 512, 100 + j));
  }
  Disk d;
  d.name = "HOSTILE";
  auto& records = d.tracks[0].records;
  for (int i = 0; i < 200000; ++i) {
    Record junk;
    junk.c = junk.h = junk.r = 0xFF;
    junk.sectorCount = i == 0 ? 0xFFFF : 1;
    records.push_back(junk);
  }
  for (const auto& [t, track] : v.toDisk("").tracks) {
    for (Record rec : track.records) {
      rec.sectorCount = 1;
      records.push_back(rec);
    }
  }
  for (int t = 1; t < Volume::kTracks; ++t) d.trackEntryOverrides[t] = d88::DiskHeader::kSize;
  return d88test::withLeadBack(d88test::buildDisk(d));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = d88test::writeFile(dir + "/names.d88", names()) &&
                  collide(dir + "/collide.d88") &&
                  d88test::writeFile(dir + "/hostile.d88", hostile()) &&
                  d88test::writeFile(dir + "/disks64.d88", d88test::fullDisksImage()) &&
                  d88test::writeFile(dir + "/slow.d88", d88test::plainWholeDiskImage());
  return ok ? 0 : 1;
}
