// MemoryFile: an image file held in memory, for tests of what a host file
// can do to the reader: end early, fail from some offset on, or change size
// and content between reads.
#ifndef D88TEST_MEMORYFILE_H_
#define D88TEST_MEMORYFILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "D88Writer.h"
#include "d88image/ImageFile.h"

namespace d88test {

class MemoryFile final : public d88::ImageFile {
 public:
  explicit MemoryFile(Bytes bytes) : ImageFile(&MemoryFile::read), bytes_(std::move(bytes)) {}

  // The file's bytes, which a test may change between reads.
  Bytes& bytes() { return bytes_; }
  // Reads of bytes at or past `offset` fail: the bytes before it arrive,
  // then the error is reported. -1: no read fails.
  void failFrom(int64_t offset) { failBetween(offset, INT64_MAX); }
  // Reads of any byte in [from, to) fail: the bytes before `from` arrive,
  // then the error is reported; reads wholly outside succeed. -1: none.
  void failBetween(int64_t from, int64_t to) {
    failFrom_ = from;
    failTo_ = to;
  }
  int reads() const { return reads_; }
  int64_t bytesRead() const { return bytesRead_; }

  static int read(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error) {
    return static_cast<MemoryFile*>(file)->read(pos, dst, len, error);
  }

 private:
  int read(int64_t pos, uint8_t* dst, int len, bool* error) {
    ++reads_;
    const int64_t size = static_cast<int64_t>(bytes_.size());
    int64_t end = std::min(pos + len, size);
    if (failFrom_ >= 0 && pos + len > failFrom_ && pos < failTo_) {
      end = std::min(end, failFrom_);
      *error = true;
    }
    if (end <= pos) return 0;
    std::memcpy(dst, bytes_.data() + pos, static_cast<size_t>(end - pos));
    bytesRead_ += end - pos;
    return static_cast<int>(end - pos);
  }

  Bytes bytes_;
  int64_t failFrom_ = -1, failTo_ = INT64_MAX;
  int reads_ = 0;
  int64_t bytesRead_ = 0;
};

}  // namespace d88test

#endif  // D88TEST_MEMORYFILE_H_
