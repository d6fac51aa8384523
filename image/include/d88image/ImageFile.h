// ImageFile: the bytes of an image file, read by position. The reader reads
// through this interface only: the host's file by default (HostImageFile),
// or any source a caller hands it, such as bytes in memory in tests.
//
// The one operation is a function that each kind of file hands to the
// constructor, not a virtual function: so the interface needs neither type
// information nor anything else of the C++ runtime.
#ifndef D88IMAGE_IMAGEFILE_H_
#define D88IMAGE_IMAGEFILE_H_

#include <cstdint>

namespace d88 {

class ImageFile {
 public:
  // Reads up to len bytes at pos into dst. Returns the bytes that arrived:
  // fewer than len where the file ends, or where a read fails, which also
  // sets *error. Requires 0 <= pos, 0 <= len, dst holding len bytes.
  using ReadAt = int (*)(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error);

  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  int readAt(int64_t pos, uint8_t* dst, int len, bool* error) {
    return readAt_(this, pos, dst, len, error);
  }

 protected:
  explicit ImageFile(ReadAt read) : readAt_(read) {}
  ~ImageFile() = default;  // never deleted through this interface

 private:
  ReadAt readAt_;
};

}  // namespace d88

#endif  // D88IMAGE_IMAGEFILE_H_
