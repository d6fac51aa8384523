// readback: the unavoidable input of checking a folder against its image,
// and nothing else. Reads every byte of the image once, then every byte of
// every regular file under the folder once (links not followed), in 64 KiB
// chunks into one buffer, parsing, comparing and digesting nothing: what
// any check of the folder's files against the image must at least read.
#include <cstdio>
#include <filesystem>

#include "ReadAll.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE FOLDER\n", argv[0]);
    return 2;
  }
  static unsigned char buffer[d88bench::kChunk];
  if (d88bench::readAll(argv[1], buffer) <= 0) return 1;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[2], ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->is_symlink() &&
        d88bench::readAll(it->path().c_str(), buffer) < 0) {
      return 1;
    }
  }
  return ec ? 1 : 0;
}
