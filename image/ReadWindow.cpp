#include "d88image/detail/ReadWindow.h"

#include <algorithm>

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
    const bool follows = pos >= end && pos - end < kSize;
    start_ = pos + len - aligned <= kSize ? aligned : start;
    length_ = 0;
    // Bytes apart from the last read, read here and there: their pages.
    const int64_t pages = pos + len - start_ + kAlign - 1;
    const int64_t fill = scattered && !follows ? pages - pages % kAlign : kSize;
    failed = append(static_cast<int>(std::min<int64_t>(fill, kPositionLimit - start_)));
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
