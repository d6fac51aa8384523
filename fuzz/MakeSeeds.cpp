// make-seeds: writes the seed corpus for the fuzz targets with the tests'
// D88 writer: valid volumes kept to a few tracks, a few damaged ones, and
// hostile images of a megabyte whose tracks are one long chain. Those go to
// a folder of their own: the reader's target takes them, while for the
// whole program each costs seconds of writing 5,120 files. Two of them are
// larger than a megabyte, so that walks reach the chain index.
#include <cstdio>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "HostileImages.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Volume;

Disk shortVolume(uint32_t seed, int tracks) {
  Volume v;
  v.addFile(0, "README", "TXT", 13, d88test::pattern(700, seed));
  v.addFile(1, "CROSS", "BIN", 17, d88test::pattern(5 * 512, seed + 1));
  v.setFile(3, "\x83\x65\x83\x58", "DAT", 20, 19);
  v.endDirectory(4);
  Disk d = v.toDisk("SEED", [seed](int t) {
    std::vector<int> order;
    for (int i = 0; i < 9; ++i) order.push_back((i * 2 + t + static_cast<int>(seed)) % 9 + 1);
    return order;
  });
  d.tracks.erase(d.tracks.lower_bound(tracks), d.tracks.end());
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s OUTDIR LONGDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], longDir = argv[2];
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("one-disk", d88test::buildImage({shortVolume(0, 4)}));
  seeds.emplace_back("two-disks", d88test::buildImage({shortVolume(1, 3), shortVolume(2, 4)}));
  Disk zeroSize = shortVolume(3, 3);
  zeroSize.sizeField = 0;
  seeds.emplace_back("zero-size", d88test::buildImage({zeroSize}));
  Disk counts = shortVolume(4, 3);
  counts.tracks[1].records[2].sectorCount = 0xFFFF;
  counts.tracks[0].records[0].dataSize = 0xFFFF;
  seeds.emplace_back("odd-counts", d88test::buildImage({counts}));
  seeds.emplace_back("header-only", d88test::buildImage({Disk{}}));
  for (const auto& [name, bytes] : seeds) {
    if (!d88test::writeFile(dir + "/" + name + ".d88", bytes)) return 1;
  }
  // Long tracks: the hostile families at one megabyte.
  constexpr size_t kLong = 1 << 20;
  const std::pair<const char*, d88test::Hostile> families[] = {
      {"shared-start", d88test::Hostile::kSharedStart},
      {"distinct-junk", d88test::Hostile::kDistinctJunk},
      {"spread-starts", d88test::Hostile::kSpreadStarts},
      {"many-disks", d88test::Hostile::kManyDisks},
      {"disks-along", d88test::Hostile::kDisksAlongTheChain},
      {"gapped-spread", d88test::Hostile::kGappedSpreadStarts},
  };
  for (const auto& [name, family] : families) {
    const std::string path = longDir + "/" + name + ".d88";
    if (!d88test::writeFile(path, d88test::hostileImage(family, kLong, 2))) return 1;
  }
  // Chains long enough that walks hand over to the chain index (past
  // 65,535 records), met in reverse order and on two chains by turns.
  constexpr size_t kLandmarks = 2304 * 1024;
  const std::pair<const char*, d88test::Hostile> chains[] = {
      {"reverse-starts", d88test::Hostile::kReverseStarts},
      {"two-chains", d88test::Hostile::kAlternatingChains},
  };
  for (const auto& [name, family] : chains) {
    const std::string path = longDir + "/" + name + ".d88";
    if (!d88test::writeFile(path, d88test::hostileImage(family, kLandmarks))) return 1;
  }
  return 0;
}
