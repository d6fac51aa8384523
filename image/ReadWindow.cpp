#include "d88image/detail/ReadWindow.h"

#include <algorithm>
#include <cassert>

namespace d88::detail {

static_assert(ReadWindow::kSize > 0xFFFF + SectorHeader::kSize, "a record fits in the window");

void ReadWindow::attach(ImageFile* file) {
  file_ = file;
  errors_ = 0;
  failurePos_ = 0;
  failureLen_ = 0;
  start_ = 0;
  length_ = 0;
  atEnd_ = false;
  failedFrom_ = failedTo_ = 0;
  secondStart_ = 0;
  secondLength_ = 0;
  secondNewer_ = false;
}

namespace {

// A scattered refill that does not follow on its window reads at least
// this much: a few sectors read on in order come with it.
constexpr int64_t kScatteredFirstFill = 4 * ReadWindow::kAlign;

// The bytes a scattered refill reads: the pages asked for, at least
// kScatteredFirstFill; where the read follows on the window, twice what it
// held, up to kSize, so that a place read on in order soon comes a whole
// window at a time.
int64_t scatteredFill(int64_t pages, bool follows, int held) {
  if (!follows) return std::max<int64_t>(pages, kScatteredFirstFill);
  return std::max<int64_t>(pages, std::min<int64_t>(ReadWindow::kScatteredSize, 2 * int64_t{held}));
}

// Before a fill of `fill` bytes from `from` into a window of `capacity`
// that holds *length bytes from *start at `bytes`, for bytes up to `need`:
// keeps what the window already holds of the fill, and all it holds when
// the bytes needed follow on it within the capacity (the fill then ends
// where the capacity does), moving the bytes kept to the window's front.
// Returns how many it kept, with *start and *length describing them, and
// sets *until to where the fill ends.
int keepHeld(uint8_t* bytes, int64_t* start, int* length, int64_t from, int64_t need, int64_t fill,
             int capacity, int64_t* until) {
  const int64_t end = *start + *length;
  *until = from + fill;
  if (*length <= 0 || from < *start || from > end || *until <= end) return 0;
  const bool whole = need - *start <= capacity;
  const int64_t keepFrom = whole ? *start : from;
  if (whole) *until = std::min<int64_t>(*until, *start + capacity);
  if (keepFrom >= end) return 0;
  const auto kept = static_cast<int>(end - keepFrom);
  if (keepFrom > *start) {
    std::memmove(bytes, bytes + (keepFrom - *start), static_cast<size_t>(kept));
  }
  *start = keepFrom;
  *length = kept;
  return kept;
}

}  // namespace

int ReadWindow::copyScattered(int64_t pos, uint8_t* dst, int len) {
  assert(length_ <= kScatteredSize && len >= 0 && len <= kSize);
  const uint8_t* src = nullptr;
  int got = len;
  const bool inSecond = pos >= secondStart_ && pos + len <= secondStart_ + secondLength_;
  // A miss refills the window it follows on, else the least recently used.
  const bool followsFirst = length_ > 0 && pos >= start_ && pos - (start_ + length_) < kSize;
  const bool followsSecond =
      secondLength_ > 0 && pos >= secondStart_ && pos - (secondStart_ + secondLength_) < kSize;
  const bool refillSecond = followsSecond || (!followsFirst && !secondNewer_);
  if (holds(pos, len)) {
    src = bytes_ + (pos - start_);
    secondNewer_ = false;
  } else if (inSecond) {
    src = bytes_ + kScatteredSize + (pos - secondStart_);
    secondNewer_ = true;
  } else if (refillSecond && fillSecond(pos, len)) {
    src = bytes_ + kScatteredSize + (pos - secondStart_);
    secondNewer_ = true;
  } else {
    // The first window, which also reads what the second could not.
    src = refill(pos, len, -1, &got, true);
    secondNewer_ = false;
  }
  if (src == nullptr || got <= 0) return 0;
  if (dst != nullptr) std::memcpy(dst, src, static_cast<size_t>(got));
  return got;
}

bool ReadWindow::fillSecond(int64_t pos, int len) {
  if (file_ == nullptr || pos < 0 || pos + len > kPositionLimit) return false;
  if (pos < failedTo_ && pos + len > failedFrom_) return false;  // as the first window reads it
  const int64_t end = secondStart_ + secondLength_;
  const bool follows = secondLength_ > 0 && pos >= secondStart_ && pos - end < kSize;
  const int64_t start = pos + len - (pos - pos % kAlign) <= kSize ? pos - pos % kAlign : pos;
  const int64_t pages = pos + len - start + kAlign - 1;
  const int64_t fill = std::min<int64_t>(
      scatteredFill(pages - pages % kAlign, follows, secondLength_), kPositionLimit - start);
  uint8_t* const second = bytes_ + kScatteredSize;
  int64_t held = secondStart_, until = 0;
  const int kept =
      keepHeld(second, &held, &secondLength_, start, pos + len, fill, kScatteredSize, &until);
  if (kept == 0) held = start;
  bool failed = false;
  const int want = static_cast<int>(std::min<int64_t>(until - held, kScatteredSize) - kept);
  const int got = std::clamp(file_->readAt(held + kept, second + kept, want, &failed), 0, want);
  secondStart_ = static_cast<int32_t>(held);
  secondLength_ = failed ? 0 : kept + got;
  return !failed && pos + len <= held + kept + got;
}

int ReadWindow::readDirect(int64_t pos, uint8_t* dst, int len) {
  if (file_ == nullptr || pos < 0 || pos >= kPositionLimit || len <= 0) return 0;
  len = static_cast<int>(std::min<int64_t>(len, kPositionLimit - pos));
  bool failed = false;
  const int got = std::clamp(file_->readAt(pos, dst, len, &failed), 0, len);
  if (failed) countFailure(pos, len);
  return got;
}

bool ReadWindow::append(int want) {
  bool failed = false;
  const int64_t end = start_ + length_;
  want = static_cast<int>(std::min<int64_t>(want, kPositionLimit - end));
  const int got = std::clamp(file_->readAt(end, bytes_ + length_, want, &failed), 0, want);
  length_ += got;
  // After an error the bytes past those that arrived are unknown, not
  // absent: the next read there asks the file again.
  atEnd_ = got < want && !failed;
  if (failed) {
    failedFrom_ = end + got;
    failedTo_ = end + want;
  }
  return failed;
}

const uint8_t* ReadWindow::refill(int64_t pos, int len, int64_t anchor, int* got, bool scattered) {
  *got = 0;
  if (file_ == nullptr || pos < 0 || pos >= kPositionLimit) return nullptr;
  len = static_cast<int>(std::min<int64_t>(len, kPositionLimit - pos));
  const int64_t end = start_ + length_;
  const bool inside = pos >= start_ && (pos + len <= end || atEnd_);
  const bool grows = anchor >= start_ && anchor <= pos && pos <= end &&
                     pos + len - anchor > kSize && pos + len - start_ <= kMaxSize;
  bool failed = false;
  if (!inside && pos < failedTo_ && pos + len > failedFrom_) {
    failed = true;  // where a fill failed: the bytes by themselves, below
  } else if (grows && !inside) {
    failed = append(static_cast<int>(std::min<int64_t>(kSize, kMaxSize - length_)));
  } else if (!inside) {
    const bool anchorFits = anchor >= 0 && anchor <= pos && pos + len - anchor <= kSize;
    const int64_t start = anchorFits ? anchor : pos;
    const int64_t aligned = start - start % kAlign;
    const bool follows = length_ > 0 && pos >= start_ && pos - end < kSize;
    const int last = length_;
    const int64_t from = pos + len - aligned <= kSize ? aligned : start;
    // Bytes apart from the last read, read here and there: their pages.
    const int64_t pages = pos + len - from + kAlign - 1;
    const int64_t fill = scattered ? scatteredFill(pages - pages % kAlign, follows, last) : kSize;
    // What the window holds of the fill is kept, not read again.
    const int capacity = scattered ? kScatteredSize : kSize;
    int64_t until = 0;
    const int kept = keepHeld(bytes_, &start_, &length_, from, pos + len, fill, capacity, &until);
    if (kept == 0) {
      start_ = from;
      length_ = 0;
    }
    const int64_t want = std::min<int64_t>(until - start_, capacity) - kept;
    failed = append(static_cast<int>(std::min<int64_t>(want, kPositionLimit - start_ - kept)));
  }
  // A read where a fill once failed may lie before the window: then none
  // of its bytes are in it.
  int64_t available = pos >= start_ ? start_ + length_ - pos : 0;
  if (failed && available < len) {
    // The bytes asked for, by themselves: the error may lie in bytes that
    // nobody needs.
    const int64_t from = failedFrom_, to = failedTo_;
    start_ = pos;
    length_ = 0;
    if (append(len)) countFailure(pos, len);
    if (to > pos + len) {
      failedFrom_ = std::max(from, pos + len);
      failedTo_ = to;
    }
    available = length_;
  }
  // A position past the end of the file, known from a window that reached
  // it, has nothing to deliver and no room in the window.
  if (available <= 0) return nullptr;
  *got = static_cast<int>(std::min<int64_t>(len, available));
  return bytes_ + (pos - start_);
}

}  // namespace d88::detail
