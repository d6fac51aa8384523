// make-bench-image: writes the benchmark image, 64 full disks of 11 files
// each (704 files), and the list of the files' names and sizes that the
// baseline program writes.
#include <cstdio>
#include <string>
#include <vector>

#include "D88Writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE.d88 FILES.txt\n", argv[0]);
    return 2;
  }
  constexpr int kDisks = 64, kFiles = 11;
  constexpr int kSectorsPerFile =
      (d88test::Volume::kSectors - d88test::Volume::kFirstFileSector) / kFiles;
  std::vector<d88test::Disk> disks;
  std::FILE* list = std::fopen(argv[2], "w");
  if (list == nullptr) return 1;
  for (int d = 0; d < kDisks; ++d) {
    d88test::Volume v;
    v.fillWithPattern(static_cast<uint32_t>(d));
    for (int f = 0; f < kFiles; ++f) {
      char name[9];
      std::snprintf(name, sizeof name, "D%02dF%02d", d, f);
      const int first = d88test::Volume::kFirstFileSector + f * kSectorsPerFile;
      v.setFile(f, name, "BIN", static_cast<uint16_t>(first),
                static_cast<uint16_t>(first + kSectorsPerFile - 1));
      std::fprintf(list, "%s.BIN %d\n", name, kSectorsPerFile * d88test::Volume::kSectorSize);
    }
    disks.push_back(v.toDisk("BENCH"));
  }
  const bool ok = std::fclose(list) == 0 && d88test::writeFile(argv[1], d88test::buildImage(disks));
  return ok ? 0 : 1;
}
