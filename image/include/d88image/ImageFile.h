// ImageFile: the bytes of an image file, read by position. The reader reads
// through this interface only, so that a caller can hand it any source of
// bytes: the host's file (HostImageFile, the default), or, in tests, bytes
// in memory that end early, fail at some offset or change size.
#ifndef D88IMAGE_IMAGEFILE_H_
#define D88IMAGE_IMAGEFILE_H_

#include <cstdint>

namespace d88 {

class ImageFile {
 public:
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Reads up to len bytes at position pos into dst. Returns the bytes that
  // arrived: fewer than len where the file ends, or where the source meets
  // an error, which it reports by setting *error (and only then). Requires
  // 0 <= pos, 0 <= len, dst holding len bytes. Must not block for long and
  // must deliver the same bytes for the same position while the file is
  // unchanged.
  virtual int readAt(int64_t pos, uint8_t* dst, int len, bool* error) = 0;

 protected:
  ImageFile() = default;
  // Not deleted through this interface: the caller owns the object.
  ~ImageFile() = default;
};

}  // namespace d88

#endif  // D88IMAGE_IMAGEFILE_H_
