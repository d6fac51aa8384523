// WatchedFile: an ImageFile that reads through another and remembers the
// lowest offset a read could not deliver, and the system's reason, so that
// an account can say where the image could not be read.
#ifndef D88VOLUME_WATCHEDFILE_H_
#define D88VOLUME_WATCHEDFILE_H_

#include <cerrno>
#include <cstdint>

#include "d88image/ImageFile.h"

namespace d88volume {

class WatchedFile final : public d88::ImageFile {
 public:
  // Reads through `inner`, which the caller keeps while this is used.
  explicit WatchedFile(d88::ImageFile& inner) : ImageFile(&WatchedFile::read), inner_(inner) {}

  bool failed() const { return failedAt_ >= 0; }
  // The lowest offset of a byte that a failed read could not deliver; -1
  // when no read failed.
  int64_t failedAt() const { return failedAt_; }
  // errno as that read left it (0 where the host sets none).
  int systemError() const { return systemError_; }

 private:
  static int read(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error) {
    auto* self = static_cast<WatchedFile*>(file);
    errno = 0;
    bool failed = false;
    const int got = self->inner_.readAt(pos, dst, len, &failed);
    if (failed && (self->failedAt_ < 0 || pos + got < self->failedAt_)) {
      self->failedAt_ = pos + got;
      self->systemError_ = errno;
    }
    if (failed) *error = true;
    return got;
  }

  d88::ImageFile& inner_;
  int64_t failedAt_ = -1;
  int systemError_ = 0;
};

}  // namespace d88volume

#endif  // D88VOLUME_WATCHEDFILE_H_
