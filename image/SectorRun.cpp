// Single sector reads and runs: where a read starts, the sector range a run
// steps through, and the delivery of what the sector finder found. A run
// holds one side scan per track it reaches, so that the sectors of one
// track come from one walk; every step's place is computed from the run's
// start and range alone.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "d88image/D88Image.h"

namespace d88 {

using detail::Found;
using detail::NumberSet;
using detail::SideScan;

namespace {

bool isByte(int64_t v) { return v >= 0 && v <= 0xFF; }

// Copies a record head's density, deleted-data mark and status into a
// SectorRead or a RunStep.
template <typename Read>
void takeMarks(const uint8_t* head, Read* read) {
  read->density = head[SectorHeader::kDensityOffset];
  read->deleted = head[SectorHeader::kDeletedOffset];
  read->status = head[SectorHeader::kStatusOffset];
}

}  // namespace

D88Image::SectorRead D88Image::readSector(int track, SectorId id, uint8_t* dst, int len,
                                          SectorRange side) {
  SectorRead read{0, false, 0, 0, 0};
  if (len <= 0) return read;
  const int64_t start = trackStart(track);
  if (start < 0) return read;
  // An ID byte outside 0..255 matches no record: the walk would find nothing.
  if (!isByte(id.c) || !isByte(id.h) || !isByte(id.r) || !isByte(id.n)) return read;
  const Found f =
      finder_.locate(start, detail::idOf(id.c, id.h, id.r, id.n), side.first, side.last);
  if (f.position < 0) return read;
  uint8_t head[SectorHeader::kSize] = {};
  read.delivered = deliver(start, f, dst, len, head);
  read.found = true;
  takeMarks(head, &read);
  return read;
}

int D88Image::deliver(int64_t start, Found f, uint8_t* dst, int len, uint8_t* head) {
  const int64_t at = int64_t{f.position} + SectorHeader::kSize;
  const int want = std::min<int>(f.dataSize, len);
  // A record near the track start comes with the track's records; one far
  // from it (at the end of a long chain) through the other window, so that
  // the records of the next walk from nearby stay in the first.
  const bool near = at + want - start <= detail::ReadWindow::kSize;
  if (near || window_.holds(f.position, SectorHeader::kSize + want)) {
    if (head != nullptr) window_.copy(f.position, head, SectorHeader::kSize, start);
    if (dst != nullptr) return window_.copy(at, dst, want, start);
    // No destination: the bytes are read as a copy would read them, and
    // counted where they are.
    int got = 0;
    window_.view(at, want, start, &got);
    return got;
  }
  if (head != nullptr) data_.copyScattered(f.position, head, SectorHeader::kSize);
  return data_.copyScattered(at, dst, want);  // a null dst: read and counted, not copied
}

template <typename Step>
void D88Image::forEachStep(Place at, SectorRange range, int n, int len, Step step) {
  assert(n >= 0 && n <= kMaxSizeCode);
  const int unit = kSectorLengthBase << n;
  const NumberSet numbers = NumberSet::between(range.first, range.last);
  // The place is kept in 64 bits: a run of len bytes takes at most len / 128
  // steps, so no value stepped from an int can overflow.
  int64_t offset = 0;
  while (offset < len) {
    // One side scan per track: what is checked of the track and of C and H
    // holds for all of the run's sectors on it.
    const bool inTable = at.track >= 0 && at.track < DiskHeader::kTrackCount;
    const int64_t start = inTable ? trackStart(static_cast<int>(at.track)) : -1;
    const bool present = start >= 0 && isByte(at.c) && isByte(at.h);
    SideScan scan(present ? start : 0, static_cast<uint8_t>(at.c), static_cast<uint8_t>(at.h),
                  static_cast<uint8_t>(n), numbers);
    for (;; ++at.r) {
      const int length = static_cast<int>(std::min<int64_t>(unit, len - offset));
      if (!step(present ? &scan : nullptr, at, offset, length)) return;
      offset += length;
      if (offset == len) return;
      if (at.r == range.last) break;
    }
    // After the range's last sector number: the first one of the other side,
    // on the next track.
    ++at.track;
    if (at.h == 0) {
      at.h = 1;
    } else {
      at.h = 0;
      ++at.c;
    }
    at.r = range.first;
  }
}

int D88Image::readSectors(RunStart start, SectorRange range, uint8_t* dst, int len) {
  const SectorId& id = start.id;
  if (len <= 0 || id.n < 0 || id.n > kMaxSizeCode) return 0;
  int total = 0;
  // The run stops at the first sector that is missing or short.
  forEachStep({start.track, id.c, id.h, id.r}, range, id.n, len,
              [&](SideScan* scan, Place at, int64_t offset, int length) {
                if (scan == nullptr || !isByte(at.r)) return false;
                const Found f = finder_.find(scan, static_cast<int>(at.r));
                if (f.position < 0 || deliver(scan->start, f, dst + offset, length) < length) {
                  return false;
                }
                total += length;
                return true;
              });
  return total;
}

int D88Image::readRun(RunStart start, SectorRange range, uint8_t* dst, int len, RunStepSink sink) {
  const SectorId& id = start.id;
  if (len <= 0 || id.n < 0 || id.n > kMaxSizeCode) return 0;
  int total = 0;
  forEachStep({start.track, id.c, id.h, id.r}, range, id.n, len,
              [&](SideScan* scan, Place at, int64_t offset, int length) {
                RunStep step{offset, length, 0, false, at.track, at.c, at.h, at.r, 0, 0, 0};
                if (scan != nullptr && isByte(at.r)) {
                  const Found f = finder_.find(scan, static_cast<int>(at.r));
                  if (f.position >= 0) {
                    uint8_t head[SectorHeader::kSize] = {};
                    step.found = true;
                    uint8_t* to = dst != nullptr ? dst + offset : nullptr;
                    step.delivered = deliver(scan->start, f, to, length, head);
                    takeMarks(head, &step);
                  }
                }
                if (dst != nullptr) {
                  std::memset(dst + offset + step.delivered, 0,
                              static_cast<size_t>(length - step.delivered));
                }
                total += step.delivered;
                if (sink.call != nullptr) sink.call(sink.context, step);
                return true;
              });
  return total;
}

}  // namespace d88
