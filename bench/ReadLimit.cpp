// read-limit: the unavoidable input of an account of an image, and nothing
// else. Reads every byte of the image once, in 64 KiB reads into one
// buffer, parsing nothing: what any program that tells of every record of
// the image must at least read.
#include <cstdio>

#include "ReadAll.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  static unsigned char buffer[d88bench::kChunk];
  const long long bytes = d88bench::readAll(argv[1], buffer);
  if (bytes < 0) return 1;
  std::printf("%lld\n", bytes);
  return 0;
}
