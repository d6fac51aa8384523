// call-cost: the native counterpart of bench/calls.mjs. Times the reader's
// and the volume layer's calls that the d88image package's readSector,
// readRun, files() and bytes() make, one by one, on the same image and in
// the same order, so that what the package adds to each call is what
// bench/compare.py sets against it:
//   readSector  every sector that the tracks of every disk list, by its ID,
//               into a buffer of the largest data size;
//   readRun     every track of every disk read as one run of its sectors,
//               each step kept (the package gives them all);
//   filesBytes  every disk's account (what files() lists) and every listed
//               file's run (bytes()), on a reader that has just opened the
//               image (the open is not timed).
//
// call-cost IMAGE ROUNDS
// Prints {"readSector": [ns a call, ...], "readRun": [us a call, ...],
// "filesBytes": [ms an image, ...]} on one line, a value a round.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "d88image/D88Image.h"
#include "d88volume/Account.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/Volume.h"

namespace {

using d88::D88Image;
using Clock = std::chrono::steady_clock;

constexpr int kTrackCount = 164;
constexpr int kMaxIds = 4096;  // more than a floppy track lists
constexpr int kLargestData = 0xFFFF;

struct Sector {
  int disk, track;
  D88Image::SectorId id;
};
struct Run {
  int disk;
  D88Image::RunStart start;
  D88Image::SectorRange range;
  int length;
};

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// What every track of every disk lists: its sectors, and its run.
void listTracks(D88Image& image, std::vector<Sector>* sectors, std::vector<Run>* runs) {
  static uint8_t ids[kMaxIds * d88::SectorHeader::kIdSize];
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    if (!image.selectDisk(disk)) continue;
    for (int track = 0; track < kTrackCount; ++track) {
      const int count = image.readTrackIds(track, ids, sizeof ids) / d88::SectorHeader::kIdSize;
      if (count == 0) continue;
      Run run{disk, {track, {ids[0], ids[1], ids[2], ids[3]}}, {255, 0}, 0};
      for (int k = 0; k < count; ++k) {
        const uint8_t* id = ids + k * d88::SectorHeader::kIdSize;
        sectors->push_back({disk, track, {id[0], id[1], id[2], id[3]}});
        run.range = {std::min<int>(run.range.first, id[2]), std::max<int>(run.range.last, id[2])};
        run.length += 128 << std::min<int>(id[3], 7);
      }
      runs->push_back(run);
    }
  }
}

long gKept = 0;  // what the calls give, so that none is left out

// Makes disk `disk` current unless it is, as the package's binding does.
void select(D88Image& image, int disk) {
  static const D88Image* last = nullptr;
  static int current = -1;
  if (last == &image && current == disk) return;
  last = &image;
  current = image.selectDisk(disk) ? disk : -1;
}

void readSectors(D88Image& image, const std::vector<Sector>& sectors) {
  static uint8_t data[kLargestData];
  for (const Sector& s : sectors) {
    select(image, s.disk);
    gKept += image.readSector(s.track, s.id, data, sizeof data).delivered;
  }
}

void readRuns(D88Image& image, const std::vector<Run>& runs) {
  std::vector<uint8_t> bytes;
  std::vector<D88Image::RunStep> steps;
  for (const Run& r : runs) {
    select(image, r.disk);
    bytes.assign(static_cast<size_t>(r.length), 0);
    steps.clear();
    gKept += image.readRun(r.start, r.range, bytes.data(), r.length,
                           [&](const D88Image::RunStep& s) { steps.push_back(s); });
  }
}

struct Wanted {
  int slot;
  bool found;
  d88volume::ListedFile file;
};

void filesBytes(D88Image& image, d88volume::AccountWork& work) {
  static uint8_t directory[d88volume::kDirectoryBytes];
  static uint8_t bytes[d88volume::kVolumeBytes];
  d88volume::AccountOptions options;
  options.work = &work;
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    d88volume::DiskAccount account;
    if (!d88volume::accountDisk(image, disk, options, &account)) continue;
    for (const d88volume::FileAccount& f : account.files) {
      // As bytes() does it for each file: the directory read, the file
      // found by its slot, its run read.
      d88volume::readDirectory(image, directory);
      Wanted wanted{f.slot, false, {}};
      d88volume::forEachListedFile(
          directory,
          [](void* context, const d88volume::ListedFile& file) {
            auto* w = static_cast<Wanted*>(context);
            if (!w->found && file.slot == w->slot) w->file = file, w->found = true;
          },
          &wanted);
      d88volume::FileHealth health;
      if (wanted.found) gKept += d88volume::readFileRun(image, wanted.file, bytes, &health);
    }
  }
}

void printRound(const char* name, const std::vector<double>& values, const char* after) {
  std::printf("\"%s\": [", name);
  for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.3f", i == 0 ? "" : ", ", values[i]);
  std::printf("]%s", after);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s IMAGE ROUNDS\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[2]);
  std::unique_ptr<D88Image> image = D88Image::create();
  std::unique_ptr<D88Image> fresh = D88Image::create();
  auto work = std::make_unique<d88volume::AccountWork>();
  if (!image || !fresh || !image->open(argv[1])) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  std::vector<Sector> sectors;
  std::vector<Run> runs;
  listTracks(*image, &sectors, &runs);
  readSectors(*image, sectors);
  readRuns(*image, runs);
  std::vector<double> sectorNs, runUs, filesMs;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    readSectors(*image, sectors);
    sectorNs.push_back(since(t) * 1e9 / static_cast<double>(sectors.size()));
    t = Clock::now();
    readRuns(*image, runs);
    runUs.push_back(since(t) * 1e6 / static_cast<double>(runs.size()));
    fresh->open(argv[1]);
    t = Clock::now();
    filesBytes(*fresh, *work);
    filesMs.push_back(since(t) * 1e3);
  }
  if (gKept == 0) return 1;
  std::printf("{");
  printRound("readSector", sectorNs, ", ");
  printRound("readRun", runUs, ", ");
  printRound("filesBytes", filesMs, "}\n");
  return 0;
}
