// WalkStretch: the records a long walk passed, kept so that the chain
// index can take them in without reading them again. A part of D88Image,
// not meant for use on its own.
//
// Why it is exact. From the record at index kFrom of a walk on, the
// stretch holds, in stored order, every record it passed of the walk's
// size code (position, data size, C, H, R) and the position of every
// record in another block of 64 KiB than the one before it, up to the last
// record the walk passed. Records follow one another by position alone
// (P1 in SectorFinder.cpp), so whatever reaches the stretch's first
// record, by any walk or reading, passes the same records after it up to
// the last: what counts end is nothing to a reading at index kFreeIndex or
// later, which every extension of the chain index is. A reading that
// reaches the first record may therefore replay what the stretch holds
// and go on after its last record, as if it had read them. A stretch
// whose walk met a read error, or that ran out of room, is not kept.
#ifndef D88IMAGE_DETAIL_WALKSTRETCH_H_
#define D88IMAGE_DETAIL_WALKSTRETCH_H_

#include <cstdint>

namespace d88::detail {

struct WalkStretch {
  // A walk keeps a stretch from this index on: walks of plain tracks end
  // long before, and a chain read from before the stretch reads only this
  // many records of the walk again.
  static constexpr int64_t kFrom = 4096;
  // The records of the walk's size code and the landmarks a stretch holds
  // at most; past either it is not kept.
  static constexpr int kMaxRecords = 4096;
  static constexpr int kMaxLandmarks = 1024;

  struct Record {
    int32_t position;
    uint16_t dataSize;
    uint8_t c, h, r;
  };

  // Nothing held.
  void clear() { first = -1; }
  // Starts a stretch at the record at `position`, for size code n.
  void begin(int64_t position, uint8_t sizeCode) {
    first = position;
    n = sizeCode;
    count = landmarkCount = 0;
    full = false;
  }
  // Adds the walk's next record: at `position`, a landmark when `crossed`,
  // its ID's bytes and its data size; `matches` when its size code is n.
  void add(int64_t position, bool crossed, bool matches, const uint8_t* id, uint16_t dataSize) {
    last = static_cast<int32_t>(position);
    lastSize = dataSize;
    if (crossed && position != first) {
      if (landmarkCount == kMaxLandmarks) full = true;
      if (!full) landmarks[landmarkCount++] = last;
    }
    if (!matches) return;
    if (count == kMaxRecords) full = true;
    if (!full) records[count++] = Record{last, dataSize, id[0], id[1], id[2]};
  }
  // Ends the stretch; it is kept when `whole` (no read error met) and it
  // did not run out of room.
  void end(bool whole) {
    if (!whole || full) first = -1;
  }

  int64_t first = -1;  // the first record's position; -1: none held
  int32_t last = 0;    // the last record's
  uint16_t lastSize = 0;
  uint8_t n = 0;
  bool full = false;
  int count = 0, landmarkCount = 0;
  Record records[kMaxRecords];
  int32_t landmarks[kMaxLandmarks];
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_WALKSTRETCH_H_
