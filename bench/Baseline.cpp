// baseline: the unavoidable input and output of an extraction, and nothing
// else. Reads every byte of the image once, in 64 KiB chunks, into a buffer
// of one disk's size (wrapping around), then writes the files named in the
// list with their sizes from that buffer, parsing nothing of the image. The
// files are written from bytes that were read, as an extraction's are, and
// not from pages that the program never touched.
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE FILES.txt\n", argv[0]);
    return 2;
  }
  constexpr size_t kChunk = 64 * 1024;
  static unsigned char data[737280];
  std::FILE* image = std::fopen(argv[1], "rb");
  std::FILE* list = std::fopen(argv[2], "r");
  if (image == nullptr || list == nullptr) return 1;
  std::setvbuf(image, nullptr, _IONBF, 0);
  size_t total = 0;
  for (size_t n = 1; n > 0; total += n) {
    const size_t at = total % sizeof data;
    n = std::fread(data + at, 1, std::min(kChunk, sizeof data - at), image);
  }
  std::fclose(image);
  char name[64];
  long size = 0;
  while (std::fscanf(list, "%63s %ld", name, &size) == 2) {
    if (size < 0 || size > static_cast<long>(sizeof data)) return 1;
    std::FILE* out = std::fopen(name, "wb");
    if (out == nullptr) return 1;
    std::setvbuf(out, nullptr, _IONBF, 0);
    const bool ok =
        std::fwrite(data, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size);
    if (std::fclose(out) != 0 || !ok) return 1;
  }
  std::fclose(list);
  return total > 0 ? 0 : 1;
}
