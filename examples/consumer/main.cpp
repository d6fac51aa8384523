// d88tracks: prints each disk's name and media type and the sector IDs of its
// track 0, through the installed D88 reader library.
#include <cstdio>
#include <memory>

#include "d88image/D88Image.h"

int main(int argc, char** argv) {
  // The reader is large (megabytes): held on the heap, never on the stack.
  const std::unique_ptr<d88::D88Image> reader = d88::D88Image::create();
  if (reader == nullptr) return 1;
  d88::D88Image& image = *reader;
  if (argc != 2 || !image.open(argv[1])) {
    std::fprintf(stderr, "usage: d88tracks IMAGE.d88 (an image that can be opened)\n");
    return 1;
  }
  for (int i = 0; i < image.diskCount(); ++i) {
    if (!image.selectDisk(i)) continue;
    std::printf("disk %d: name \"%s\", media 0x%02x, track 0:", i, image.diskName(),
                image.mediaType());
    uint8_t ids[4 * 64];
    const int got = image.readTrackIds(0, ids, sizeof ids);
    for (int k = 0; k < got; k += 4) {
      std::printf(" %d/%d/%d/%d", ids[k], ids[k + 1], ids[k + 2], ids[k + 3]);
    }
    std::printf("\n");
  }
  return 0;
}
