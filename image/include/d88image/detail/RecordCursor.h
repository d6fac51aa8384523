// RecordCursor: a walk over a track's records in stored order, with the end
// rule of every walk of the reader. A part of D88Image, not meant for use on
// its own.
//
// Record i = 0, 1, ... starts where the one before ends. The walk ends where
// a record head cannot be read whole (the file or the positions handled end,
// or a read fails); before a record whose sector count is 0, for sector
// reads (an ID listing takes it and goes on); and after the record whose
// index equals its own sector count minus one.
#ifndef D88IMAGE_DETAIL_RECORDCURSOR_H_
#define D88IMAGE_DETAIL_RECORDCURSOR_H_

#include <cstdint>

#include "d88image/D88Format.h"
#include "d88image/detail/ReadWindow.h"

namespace d88::detail {

// Sector counts are at most 65,535: from this index on no count ends a walk.
constexpr int64_t kFreeIndex = 0xFFFF;
// After a record with at least this much data, a head outside the window is
// read by itself: a fill would bring in mostly data that nobody reads (a
// chain of such records, walked from many starts, would copy the whole file
// once per walk).
constexpr int kSparseData = 16 * 1024;

class RecordCursor {
 public:
  // A walk from the record at `start`, whose index is `firstIndex`; each
  // head read counts one in *headsRead, added when the cursor goes.
  RecordCursor(ReadWindow& window, int64_t start, bool zeroCountEnds, int64_t* headsRead,
               int64_t firstIndex = 0)
      : window_(window),
        headsRead_(headsRead),
        anchor_(start),
        zeroCountEnds_(zeroCountEnds),
        pos_(start),
        previous_(start),
        index_(firstIndex - 1) {}
  // Counted here rather than through the pointer at every head: a store
  // through it could alias the cursor's own positions and keep them out of
  // registers.
  ~RecordCursor() { *headsRead_ += heads_; }
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  // Moves to the next record; false when the walk has ended (then not to be
  // called again).
  bool next() {
    if (started_) {
      if (index_ == count_ - 1) return false;
      previous_ = pos_;
      pos_ = nextPosition();
    }
    started_ = true;
    ++index_;
    int got = 0;
    if (dataSize_ >= kSparseData && !window_.holds(pos_, SectorHeader::kSize)) {
      // Read into the window's buffer, not one of the cursor's: a buffer
      // here, passed to the read, would keep the cursor's fields out of
      // registers.
      head_ = window_.headAlone(pos_, &got);
    } else {
      head_ = window_.view(pos_, SectorHeader::kSize, anchor_, &got);
    }
    if (got < SectorHeader::kSize) return false;
    ++heads_;
    count_ = readLe16(head_ + SectorHeader::kSectorCountOffset);
    dataSize_ = readLe16(head_ + SectorHeader::kDataSizeOffset);
    return !(zeroCountEnds_ && count_ == 0);
  }

  // Makes the record at `position`, whose data size is `dataSize`, the
  // current one without reading it: the last record of a stretch whose
  // records are known (WalkStretch.h). The next call of next() moves to the
  // record after it. Requires an index of kFreeIndex or more, where no
  // count ends the walk.
  void skipTo(int64_t position, uint16_t dataSize) {
    previous_ = pos_;
    pos_ = position;
    dataSize_ = dataSize;
    count_ = 0;
  }

  // The current record, after next() returned true.
  const uint8_t* head() const { return head_; }
  int64_t position() const { return pos_; }
  int64_t index() const { return index_; }
  uint16_t dataSize() const { return dataSize_; }
  int64_t nextPosition() const { return pos_ + SectorHeader::kSize + int64_t{dataSize_}; }
  // True when the current record lies in another block of 2^shift bytes
  // than the one before it (false for the first).
  bool crossed(int shift) const { return (pos_ >> shift) != (previous_ >> shift); }

 private:
  ReadWindow& window_;
  int64_t* headsRead_;
  const int64_t anchor_;
  const bool zeroCountEnds_;
  bool started_ = false;
  int64_t pos_, previous_, index_;
  int64_t heads_ = 0;
  const uint8_t* head_ = nullptr;
  int count_ = 0;
  uint16_t dataSize_ = 0;
};

}  // namespace d88::detail

#endif  // D88IMAGE_DETAIL_RECORDCURSOR_H_
