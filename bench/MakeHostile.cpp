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
//   plain.d88, plain-files.txt
#include <cstdio>
#include <string>

#include "D88Writer.h"
#include "HostileImages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  using d88test::Hostile;
  constexpr size_t kSmall = 4u << 20, kLarge = 64u << 20;
  const struct {
    const char* name;
    Hostile family;
    size_t bytes;
  } images[] = {
      {"a", Hostile::kSharedStart, kSmall},  {"b", Hostile::kDistinctJunk, kSmall},
      {"c", Hostile::kSpreadStarts, kSmall}, {"d", Hostile::kDistinctJunk, kLarge},
      {"e", Hostile::kManyDisks, kLarge},
  };
  const std::string dir = argv[1];
  for (const auto& image : images) {
    const std::string path = dir + "/" + image.name + ".d88";
    if (!d88test::writeFile(path, d88test::hostileImage(image.family, image.bytes))) return 1;
  }
  if (!d88test::writeFile(dir + "/plain.d88", d88test::plainWholeDiskImage())) return 1;
  std::FILE* list = std::fopen((dir + "/plain-files.txt").c_str(), "w");
  if (list == nullptr) return 1;
  for (const auto& [name, size] : d88test::wholeDiskFiles(32)) {
    std::fprintf(list, "%s %d\n", name.c_str(), size);
  }
  return std::fclose(list) == 0 ? 0 : 1;
}
