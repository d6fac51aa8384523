#include "d88volume/FileRun.h"

#include <algorithm>

#include "d88image/D88Format.h"

namespace d88volume {
namespace {

struct HealthCount {
  FileHealth* health;
  int skip;
  d88::D88Image::RunStepSink sink;
  void* context;
};

void countStep(void* context, const d88::D88Image::RunStep& step) {
  auto* count = static_cast<HealthCount*>(context);
  countHealth(count->health, step, count->skip);
  if (count->sink != nullptr) count->sink(count->context, step);
}

}  // namespace

void countHealth(FileHealth* health, const d88::D88Image::RunStep& step, int skip) {
  FileHealth& h = *health;
  if (step.offset == 0) h.firstWhole = step.found && step.delivered == step.length;
  if (step.offset + step.length <= skip) return;
  ++h.steps;
  if (step.delivered < step.length) ++h.missing;
  if (isSuspect(step)) ++h.errors;
  if (step.found && step.deleted == d88::SectorHeader::kDeletedData) ++h.deleted;
}

int readFileRun(d88::D88Image& image, int track, int c, int h, int r, int n, int skip, int size,
                uint8_t* buffer, FileHealth* health, d88::D88Image::RunStepSink sink,
                void* context) {
  *health = FileHealth();
  if (skip < 0 || size <= 0) return 0;
  const int64_t wanted = std::min<int64_t>(int64_t{skip} + size, kVolumeBytes);
  if (wanted <= skip) return 0;
  const int run = static_cast<int>(wanted);
  HealthCount count{health, skip, sink, context};
  image.readRun(track, c, h, r, n, buffer, run, countStep, &count);
  if (health->steps > 0) health->length = run - skip;
  return run;
}

}  // namespace d88volume
