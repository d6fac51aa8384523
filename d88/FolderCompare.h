// How the bytes read from a folder's file compare with what the image
// gives, chunk by chunk: shared by the platforms' folder sides.
#ifndef D88_FOLDERCOMPARE_H_
#define D88_FOLDERCOMPARE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d88volume/Account.h"

namespace d88cmd {

class ChunkComparer {
 public:
  ChunkComparer(const uint8_t* expected, size_t size) : expected_(expected), size_(size) {}

  // Takes the next `n` bytes of the file; returns false once the result is
  // known (a difference found), so that no more need be read.
  bool take(const uint8_t* chunk, size_t n) {
    const size_t room = present_ < size_ ? size_ - present_ : 0;
    const size_t same = std::min(n, room);
    if (std::memcmp(chunk, expected_ + present_, same) != 0) {
      size_t i = 0;
      while (chunk[i] == expected_[present_ + i]) ++i;
      differsAt_ = static_cast<int64_t>(present_ + i);
    } else if (n > room) {
      differsAt_ = static_cast<int64_t>(size_);  // longer than the image's file
    }
    present_ += n;
    return differsAt_ < 0;
  }

  // The result once the file is read to its end (or to a difference).
  d88volume::FileCheck result() const {
    d88volume::FileCheck c;
    c.present = static_cast<int64_t>(present_);
    if (differsAt_ >= 0) {
      c.result = d88volume::CheckResult::kDiffers;
      c.differsAt = differsAt_;
    } else {
      c.result =
          present_ < size_ ? d88volume::CheckResult::kShort : d88volume::CheckResult::kVerified;
    }
    return c;
  }

 private:
  const uint8_t* expected_;
  size_t size_;
  size_t present_ = 0;
  int64_t differsAt_ = -1;
};

constexpr size_t kCompareChunk = 64 * 1024;

}  // namespace d88cmd

#endif  // D88_FOLDERCOMPARE_H_
