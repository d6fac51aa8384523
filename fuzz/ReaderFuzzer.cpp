// Fuzz target for the reader: the input becomes an image file; every
// operation is driven on every disk, with IDs, ranges and lengths taken from
// the input's last bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestFiles.h"
#include "d88image/D88Image.h"

namespace {

// The image file, in a directory removed at exit.
const std::string& imagePath() {
  static const d88test::TempDir dir;
  static const std::string path = dir.file("image.d88");
  return path;
}

// Big enough for the longest read asked for, so a delivered count past the
// request shows up as an overrun under the sanitizer.
uint8_t gBuffer[1 << 20];
d88::D88Image gReader;

void driveDisk(FuzzedDataProvider& in) {
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
    const int got = gReader.readTrackIds(t, gBuffer, 4 * 64);
    if (got < 0 || got > 4 * 64 || got % 4 != 0) std::abort();
  }
  gReader.setSectorRange(in.ConsumeIntegralInRange(-1, 20), in.ConsumeIntegralInRange(-1, 20));
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    const int track = in.ConsumeIntegralInRange(-2, 170);
    const int c = in.ConsumeIntegralInRange(-1, 256), h = in.ConsumeIntegralInRange(-1, 2);
    const int r = in.ConsumeIntegralInRange(-1, 256), n = in.ConsumeIntegralInRange(-1, 25);
    const int len = in.ConsumeIntegralInRange(-1, static_cast<int>(sizeof gBuffer));
    const int one = gReader.readSector(track, c, h, r, n, gBuffer, len);
    const int run = gReader.readSectors(track, c, h, r, n, gBuffer, len);
    if (one < 0 || one > std::max(len, 0) || run < 0 || run > std::max(len, 0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(imagePath().c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  FuzzedDataProvider in(data, size);
  if (!gReader.open(imagePath().c_str())) std::abort();
  for (int i = 0; i < gReader.diskCount(); ++i) {
    if (!gReader.selectDisk(i)) continue;
    if (gReader.mediaType() < 0 || gReader.mediaType() > 255) std::abort();
    driveDisk(in);
  }
  gReader.selectDisk(gReader.diskCount());
  gReader.open(nullptr);
  return 0;
}
