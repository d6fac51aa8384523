// list-files: prints one line per listed file of each D88 image given,
// through the installed volume library. The fields, tab-separated: the
// disk's index, the file's directory slot, its outcome word (as
// d88info --json gives it), its listed size, and its name's bytes in
// hexadecimal. Exits 1 when an image cannot be opened (the others are
// still listed), else 0.
#include <cstdio>
#include <memory>
#include <string>

#include "d88volume/ImageReader.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: list-files IMAGE.d88...\n");
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string error;
    const std::unique_ptr<d88volume::ImageReader> image =
        d88volume::ImageReader::open(argv[i], &error);
    if (image == nullptr) {
      std::fprintf(stderr, "list-files: %s\n", error.c_str());
      status = 1;
      continue;
    }
    for (const d88volume::DiskAccount& disk : image->disks()) {
      for (const d88volume::FileAccount& file : disk.files) {
        std::printf("%d\t%d\t%s\t%d\t%s\n", disk.index, file.slot,
                    d88volume::outcomeWord(file.outcome), file.size, hex(file.name).c_str());
      }
    }
  }
  return status;
}
