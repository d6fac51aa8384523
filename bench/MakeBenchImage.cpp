// make-bench-image: writes the benchmark image, 64 full disks of 11 files
// each (704 files), and the list of the files' names and sizes that the
// baseline program writes.
#include <cstdio>
#include <string>
#include <vector>

#include "D88Writer.h"
#include "HostileImages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE.d88 FILES.txt\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<std::string, int>> files;
  const d88test::Bytes image = d88test::fullDisksImage(&files);
  std::FILE* list = std::fopen(argv[2], "w");
  if (list == nullptr) return 1;
  for (const auto& [name, size] : files) std::fprintf(list, "%s %d\n", name.c_str(), size);
  const bool ok = std::fclose(list) == 0 && d88test::writeFile(argv[1], image);
  return ok ? 0 : 1;
}
