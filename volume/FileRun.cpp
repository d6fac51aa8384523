/*
 * Reads the run of sectors that a directory entry names and tallies how the reading went. For each
 * step the image reader reports, countStep first updates the health through countHealth, then
 * forwards the step to the caller's sink if one was given.
 */
#include "d88volume/FileRun.h"

#include <algorithm>

#include "d88image/D88Format.h"

namespace d88volume {
namespace {

struct HealthCount {
  FileHealth* health;
  d88::D88Image::RunStepSink sink;
};

void countStep(void* context, const d88::D88Image::RunStep& step) {
  auto* count = static_cast<HealthCount*>(context);
  countHealth(count->health, step);
  if (count->sink.call != nullptr) count->sink.call(count->sink.context, step);
}

}  // namespace

void countHealth(FileHealth* health, const d88::D88Image::RunStep& step) {
  FileHealth& h = *health;
  if (step.offset == 0) h.firstWhole = step.found && step.delivered == step.length;
  ++h.steps;
  // The tallies overlap: one step can count as missing, as an error and as deleted.
  if (step.delivered < step.length) ++h.missing;
  if (isSuspect(step)) ++h.errors;
  if (step.found && step.deleted == d88::SectorHeader::kDeletedData) ++h.deleted;
}

int readFileRun(d88::D88Image& image, const ListedFile& file, uint8_t* buffer, FileHealth* health,
                d88::D88Image::RunStepSink sink) {
  *health = FileHealth();
  if (file.size <= 0) return 0;
  // The size comes from the directory's own numbers, so it is capped; the buffer must hold the
  // smaller of the two.
  const int run = std::min(file.size, kVolumeBytes);
  HealthCount count{health, sink};
  const d88::D88Image::RunStart start{file.track,
                                      {file.cylinder, file.head, file.sector, kSectorSizeCode}};
  image.readRun(start, kVolumeRange, buffer, run, {countStep, &count});
  // With no step reported, length keeps its reset value although the run's length is still
  // returned.
  if (health->steps > 0) health->length = run;
  return run;
}

}  // namespace d88volume
