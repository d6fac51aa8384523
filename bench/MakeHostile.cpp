// make-hostile: writes the hostile benchmark images, each family of
// HostileImages.h at the size it is measured at, and the plain image with
// the same files, with the list of files that the baseline program writes
// for it.
//
//   a.d88  shared start, one junk ID                   4 MB
//   b.d88  shared start, distinct junk IDs             4 MB
//   c.d88  every track at its own record of the chain  4 MB
//   d.d88  as b                                       64 MB
//   e.d88  32 distinct disks sharing one chain        64 MB
//   f.d88  16 disks along one chain, each further on  64 MB
//   g.d88  as c, with a sector missing on every odd track  4 MB
//   h.d88  one disk, track starts along one chain in reverse order  64 MB
//   i.d88  one disk on two chains that interleave, tracks by turns  64 MB
//   plain.d88, plain-files.txt: the plain image with a to e's files
//   plain-f.d88, plain-f-files.txt: 16 plain disks with f's files
//   plain-g.d88, plain-g-files.txt: the plain image with g's files and gaps
//   plain-1.d88, plain-1-files.txt: one plain disk with h's and i's files
//
// One image at any size: FAMILY PATH MEBIBYTES DISKS, where FAMILY is
//   f   DISKS disks along one chain, each further on
//   h   one disk, track starts along one chain in reverse order (DISKS 1)
//   i   one disk on two chains that interleave, tracks by turns (DISKS 1)
//   j   DISKS disks on two chains that interleave, each disk's track starts
//       met in reverse order; j+ the same chains met in track order
//   k   one disk, track starts along one chain in track order, with the
//       volume's sectors stored again every 150,000 records (DISKS 1);
//       k- the same chain without the copies
// (the files of f and j: DISKS plain disks'; of h, i and k: plain-1's).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "D88Writer.h"
#include "HostileImages.h"

// Writes PREFIX.d88 and PREFIX-files.txt, the files a run on it writes:
// the whole-disk files `times` over.
static bool writePlain(const std::string& prefix, const d88test::Bytes& image, int times) {
  if (!d88test::writeFile(prefix + ".d88", image)) return false;
  std::FILE* list = std::fopen((prefix + "-files.txt").c_str(), "w");
  if (list == nullptr) return false;
  for (const auto& [name, size] : d88test::wholeDiskFiles(times)) {
    std::fprintf(list, "%s %d\n", name.c_str(), size);
  }
  return std::fclose(list) == 0;
}

int main(int argc, char** argv) {
  using d88test::Hostile;
  if (argc == 5) {
    // One image at another size: FAMILY PATH MEBIBYTES DISKS (the disks
    // for f and j only).
    const struct {
      const char* name;
      Hostile family;
    } sized[] = {
        {"f", Hostile::kDisksAlongTheChain}, {"h", Hostile::kReverseStarts},
        {"i", Hostile::kAlternatingChains},  {"j", Hostile::kDisksOnTwoChainsReversed},
        {"j+", Hostile::kDisksOnTwoChains},  {"k", Hostile::kForwardStartsWithCopies},
        {"k-", Hostile::kForwardStarts},
    };
    const std::string family = argv[1];
    const size_t bytes = std::strtoull(argv[3], nullptr, 10) << 20;
    const int disks = std::atoi(argv[4]);
    if (disks < 1 || disks > 64) return 2;
    for (const auto& one : sized) {
      if (family != one.name) continue;
      return d88test::writeFile(argv[2], d88test::hostileImage(one.family, bytes, disks)) ? 0 : 1;
    }
    return 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTDIR | f|h|i|j|j+|k|k- PATH MEBIBYTES DISKS\n", argv[0]);
    return 2;
  }
  constexpr size_t kSmall = 4u << 20, kLarge = 64u << 20;
  const struct {
    const char* name;
    Hostile family;
    size_t bytes;
  } images[] = {
      {"a", Hostile::kSharedStart, kSmall},        {"b", Hostile::kDistinctJunk, kSmall},
      {"c", Hostile::kSpreadStarts, kSmall},       {"d", Hostile::kDistinctJunk, kLarge},
      {"e", Hostile::kManyDisks, kLarge},          {"f", Hostile::kDisksAlongTheChain, kLarge},
      {"g", Hostile::kGappedSpreadStarts, kSmall}, {"h", Hostile::kReverseStarts, kLarge},
      {"i", Hostile::kAlternatingChains, kLarge},
  };
  const std::string dir = argv[1];
  for (const auto& image : images) {
    const std::string path = dir + "/" + image.name + ".d88";
    if (!d88test::writeFile(path, d88test::hostileImage(image.family, image.bytes))) return 1;
  }
  constexpr int kDisksOfF = 16;
  return writePlain(dir + "/plain", d88test::plainWholeDiskImage(), 32) &&
                 writePlain(dir + "/plain-f", d88test::plainDisksImage(kDisksOfF), kDisksOfF) &&
                 writePlain(dir + "/plain-g", d88test::plainGappedImage(), 32) &&
                 writePlain(dir + "/plain-1", d88test::plainDisksImage(1), 1)
             ? 0
             : 1;
}
