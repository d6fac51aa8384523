/*
 * Reads a file's sectors from the shared reader gImage into one shared buffer, and writes them to
 * the host if the name is plain and the first sector whole. The reader reports each step to
 * countStep, which updates the health through countHealth and then passes the step to the caller's
 * sink. Each run overwrites gExtractBuffer, so its bytes must be used before the next.
 */
#include "Extract.h"

#include <algorithm>
#include <cstring>

#include "HostFile.h"
#include "Image.h"
#include "ShiftJis.h"
#include "Volume.h"

namespace d88extract {

// The run's sectors; the largest file written is one whole disk.
uint8_t gExtractBuffer[kExtractBufferSize];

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
  // Judged before the skip test, so the first sector counts even when skipped: with skip 512, the
  // step at 0 sets firstWhole but adds nothing to the counts.
  if (step.offset == 0) h.firstWhole = step.found && step.delivered == step.length;
  if (step.offset + step.length <= skip) return;
  ++h.steps;
  if (step.delivered < step.length) ++h.missing;
  if (step.found && step.status != 0) ++h.errors;
  if (step.found && step.deleted == d88::SectorHeader::kDeletedData) ++h.deleted;
}

bool isPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    // A second byte may equal a backslash, as in 0x95 0x5C, and must not be refused as one. At the
    // last byte, p[1] is the terminator, which is no trail byte.
    if (isShiftJisLead(b) && isShiftJisTrail(static_cast<uint8_t>(p[1]))) {
      ++p;  // a two-byte character: its second byte is part of it
    } else if (b == '/' || b == '\\' || b == ':') {
      return false;
    }
  }
  return true;
}

int readFileRun(int track, int c, int h, int r, int n, int skip, int size, FileHealth* health,
                d88::D88Image::RunStepSink sink, void* context) {
  *health = FileHealth();
  if (skip < 0 || size <= 0) return 0;
  // Summed in 64 bits, since skip + size can exceed an int; the buffer's size then caps it.
  const int64_t wanted = std::min<int64_t>(int64_t{skip} + size, kExtractBufferSize);
  if (wanted <= skip) return 0;
  const int run = static_cast<int>(wanted);
  HealthCount count{health, skip, sink, context};
  gImage.readRun(track, c, h, r, n, gExtractBuffer, run, countStep, &count);
  if (health->steps > 0) health->length = run - skip;
  return run;
}

ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size, FileHealth* health) {
  FileHealth local;
  if (health == nullptr) health = &local;
  *health = FileHealth();
  if (!isPlainFileName(name)) return ExtractResult::kNotWritten;
  const int run = readFileRun(track, c, h, r, n, skip, size, health);
  // A file is written exactly when its first sector is whole, as when the
  // run stopped at the first gap; the gaps after it are zeros.
  if (run == 0 || !health->firstWhole) return ExtractResult::kNotWritten;
  const size_t length = static_cast<size_t>(run - skip);
  if (!writeHostFile(name, gExtractBuffer + skip, length, gImageIdentity)) {
    return ExtractResult::kWriteFailed;
  }
  return ExtractResult::kWritten;
}

}  // namespace d88extract
