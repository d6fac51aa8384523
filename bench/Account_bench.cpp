// Google Benchmark cases for the account: its cost per image, apart from
// the host's reads, on the standard image and on a small image of a
// collection (the standard image cut inside its first disk), both held in
// memory, with one work area reused as a catalogue's worker does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "HostileImages.h"
#include "MemoryFile.h"
#include "d88image/D88Image.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"

namespace {

// The size of a small image of a collection: its first tracks and its
// directory, the files past the cut missing.
constexpr size_t kSmallBytes = 19712;

const d88test::Bytes& standardImage() {
  static const d88test::Bytes bytes = d88test::fullDisksImage();
  return bytes;
}

d88test::Bytes smallImage() {
  const d88test::Bytes& all = standardImage();
  return d88test::Bytes(all.begin(), all.begin() + kSmallBytes);
}

// Opens and accounts `file` each iteration; with `json`, makes its
// document too.
void accountEach(benchmark::State& state, d88test::MemoryFile& file, bool json) {
  auto image = std::make_unique<d88::D88Image>();
  d88volume::AccountWork work;
  d88volume::AccountOptions options;
  options.work = &work;
  for (auto _ : state) {
    if (!image->open(file)) std::abort();
    d88volume::ImageAccount account;
    d88volume::accountImage(*image, static_cast<int64_t>(file.bytes().size()), options, &account);
    if (json) benchmark::DoNotOptimize(d88volume::accountJson(account).size());
    benchmark::DoNotOptimize(account.disks.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.bytes().size()));
}

void BM_AccountStandard(benchmark::State& state) {
  d88test::MemoryFile file(standardImage());
  accountEach(state, file, false);
}
BENCHMARK(BM_AccountStandard)->Unit(benchmark::kMillisecond);

void BM_AccountSmall(benchmark::State& state) {
  d88test::MemoryFile file(smallImage());
  accountEach(state, file, false);
}
BENCHMARK(BM_AccountSmall)->Unit(benchmark::kMicrosecond);

void BM_AccountSmallJson(benchmark::State& state) {
  d88test::MemoryFile file(smallImage());
  accountEach(state, file, true);
}
BENCHMARK(BM_AccountSmallJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
