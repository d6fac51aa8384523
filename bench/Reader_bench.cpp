// Google Benchmark cases for the reader: single sectors and whole-disk runs
// over a full disk held in a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "D88Writer.h"
#include "d88image/D88Image.h"

namespace {

// A full disk of the tool's geometry, sectors stored interleaved, in a file.
const std::string& diskFile() {
  // Built on the first call and kept for the whole process, so the cases share one file and setup
  // is not repeated for each.
  static const std::string path = [] {
    char dir[] = "/tmp/d88bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    const std::string p = std::string(dir) + "/disk.d88";
    d88test::Volume v;
    v.raw() = d88test::pattern(v.raw().size(), 1);
    // The order ignores its argument, so it is the same wherever it is asked for; consecutive
    // numbers lie two places apart, 1 first and 2 third.
    const auto disk =
        v.toDisk("BENCH", [](int) { return std::vector<int>{1, 6, 2, 7, 3, 8, 4, 9, 5}; });
    if (!d88test::writeFile(p, d88test::buildImage({disk}))) std::abort();
    return p;
  }();
  return path;
}

std::unique_ptr<d88::D88Image> openDisk() {
  auto image = std::make_unique<d88::D88Image>();
  // The disk must be selected after the open; a failure in either aborts, so no case times a
  // reader without a disk.
  if (!image->open(diskFile().c_str()) || !image->selectDisk(0)) std::abort();
  return image;
}

void BM_ReadSector(benchmark::State& state) {
  // Opened before the timed loop, so only the reads are measured.
  auto image = openDisk();
  uint8_t buf[512];
  for (auto _ : state) {
    for (int t = 0; t < 160; ++t) {
      for (int r = 1; r <= 9; ++r)
        benchmark::DoNotOptimize(
            image->readSector(t, {t / 2, t % 2, r, 2}, buf, 512, {1, 9}).delivered);
    }
  }
  // One iteration reads 160 * 9 = 1440 sectors of 512 bytes, 737280 bytes in all.
  state.SetBytesProcessed(state.iterations() * 737280);
  state.SetItemsProcessed(state.iterations() * 1440);
}
BENCHMARK(BM_ReadSector);

void BM_ReadSectorsWholeDisk(benchmark::State& state) {
  auto image = openDisk();
  // Static, as 720 KiB is large for a stack.
  static uint8_t buf[737280];
  for (auto _ : state)
    benchmark::DoNotOptimize(image->readSectors({0, {0, 0, 1, 2}}, {1, 9}, buf, sizeof buf));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}
BENCHMARK(BM_ReadSectorsWholeDisk);

void BM_ReadSectorsDirectory(benchmark::State& state) {
  auto image = openDisk();
  // Five sectors of 512 bytes: starting at 9, the last of {1, 9}, the run must go on past its
  // first track.
  uint8_t buf[2560];
  for (auto _ : state)
    benchmark::DoNotOptimize(image->readSectors({0, {0, 0, 9, 2}}, {1, 9}, buf, sizeof buf));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}
BENCHMARK(BM_ReadSectorsDirectory);

}  // namespace

BENCHMARK_MAIN();
