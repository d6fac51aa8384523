// Fuzz target for the reader: the input becomes an image file; every
// operation is driven on every disk, with IDs, ranges and lengths taken from
// the input's last bytes, on D88Image and on the plain-walk reference alike,
// for half the inputs through a file whose reads fail in a stretch of the
// input's choosing. Any difference in a result or in the bytes delivered
// aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MemoryFile.h"
#include "PlainReader.h"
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
constexpr int kBufferSize = 1 << 20;
uint8_t gMine[kBufferSize];
uint8_t gTheirs[kBufferSize];
constexpr int kLongestRun = 8192;
// Disks past these are selected and compared, but not read.
constexpr int kDrivenDisks = 4;
d88::D88Image gReader;
d88test::PlainReader gReference;

// Aborts unless both readers gave `mine` and `theirs` alike, with the same
// bytes in the first len bytes of the buffers.
void same(int mine, int theirs, int len) {
  if (mine != theirs) std::abort();
  const size_t n = static_cast<size_t>(std::clamp(len, 0, kBufferSize));
  if (std::memcmp(gMine, gTheirs, n) != 0) std::abort();
}

void fresh(int len) {
  const size_t n = static_cast<size_t>(std::clamp(len, 0, kBufferSize));
  std::memset(gMine, 0x5A, n);
  std::memset(gTheirs, 0x5A, n);
}

void driveDisk(FuzzedDataProvider& in) {
  for (int t = 0; t < d88::DiskHeader::kTrackCount; ++t) {
    fresh(4 * 64);
    same(gReader.readTrackIds(t, gMine, 4 * 64), gReference.readTrackIds(t, gTheirs, 4 * 64),
         4 * 64);
    fresh(16 * 64);
    same(gReader.readTrackHeads(t, gMine, 16 * 64), gReference.readTrackHeads(t, gTheirs, 16 * 64),
         16 * 64);
    if (gReader.hasTrack(t) != gReference.hasTrack(t)) std::abort();
  }
  const int first = in.ConsumeIntegralInRange(-1, 20), last = in.ConsumeIntegralInRange(-1, 20);
  const d88::D88Image::SectorRange range{first, last};
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    const int track = in.ConsumeIntegralInRange(-2, 170);
    const int c = in.ConsumeIntegralInRange(-1, 256), h = in.ConsumeIntegralInRange(-1, 2);
    const int r = in.ConsumeIntegralInRange(-1, 256), n = in.ConsumeIntegralInRange(-1, 25);
    const int len = in.ConsumeIntegralInRange(-1, kBufferSize);
    fresh(len);
    const d88::D88Image::SectorRead mine =
        gReader.readSector(track, {c, h, r, n}, gMine, len, range);
    const d88::D88Image::SectorRead theirs =
        gReference.readSector(track, {c, h, r, n}, gTheirs, len);
    if (mine.found != theirs.found || mine.density != theirs.density ||
        mine.deleted != theirs.deleted || mine.status != theirs.status) {
      std::abort();
    }
    same(mine.delivered, theirs.delivered, len);
    const d88::D88Image::RunStart start{track, {c, h, r, n}};
    // A run walks once per step in the reference: kept short enough that
    // the reference stays quick on a track of a whole megabyte.
    const int runLen = std::min(len, kLongestRun);
    fresh(runLen);
    same(gReader.readSectors(start, range, gMine, runLen),
         gReference.readSectors(start, range, gTheirs, runLen), runLen);
    fresh(runLen);
    d88test::StepLog mineSteps, theirSteps;
    same(gReader.readRun(start, range, gMine, runLen, mineSteps.sink()),
         gReference.readRun(start, range, gTheirs, runLen, theirSteps.sink()), runLen);
    if (!std::equal(mineSteps.steps.begin(), mineSteps.steps.end(), theirSteps.steps.begin(),
                    theirSteps.steps.end(), d88test::sameStep)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(imagePath().c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  FuzzedDataProvider in(data, size);
  // Half the inputs are read through a file with a bad stretch, chosen by
  // the input: reads that need a byte in it fail, on both readers alike.
  d88test::MemoryFile file(d88test::Bytes(data, data + size));
  const bool failing = in.ConsumeBool();
  const auto from = in.ConsumeIntegralInRange<int64_t>(0, static_cast<int64_t>(size));
  const auto to = from + in.ConsumeIntegralInRange<int64_t>(1, 1 << 16);
  gReference.failBetween(failing ? from : -1, failing ? to : -1);
  file.failBetween(failing ? from : -1, failing ? to : INT64_MAX);
  const bool opened = failing ? gReader.open(file) : gReader.open(imagePath().c_str());
  if (!opened || !gReference.open(imagePath().c_str())) std::abort();
  if (gReader.diskCount() != gReference.diskCount()) std::abort();
  for (int i = 0; i < gReader.diskCount(); ++i) {
    const bool selected = gReader.selectDisk(i);
    if (selected != gReference.selectDisk(i)) std::abort();
    if (gReader.mediaType() != gReference.mediaType()) std::abort();
    if (gReader.writeProtect() != gReference.writeProtect()) std::abort();
    if (gReader.diskSize() != gReference.diskSize()) std::abort();
    if (std::strcmp(gReader.diskName(), gReference.diskName()) != 0) std::abort();
    if (selected && i < kDrivenDisks) driveDisk(in);
  }
  gReader.selectDisk(gReader.diskCount());
  gReader.open(nullptr);
  gReference.open(nullptr);
  return 0;
}
