// head-count: the reader's work on an image, as d88extract's reading does
// it: every disk's directory, then every listed file's run, into a buffer,
// writing nothing. Prints "HEADS BYTES": the record heads the reader read
// (its Stats) and the bytes it read from the file, the measures of work
// that the machine's noise does not move.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "d88image/D88Image.h"
#include "d88image/HostImageFile.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"

namespace {

// The host's file, counting the bytes each read delivers.
class CountingFile final : public d88::ImageFile {
 public:
  explicit CountingFile(d88::HostImageFile* host) : ImageFile(readCounted), host_(host) {}
  int64_t bytesRead() const { return bytesRead_; }

 private:
  static int readCounted(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool* error) {
    auto* self = static_cast<CountingFile*>(file);
    const int got = d88::HostImageFile::readAt(self->host_, pos, dst, len, error);
    self->bytesRead_ += got;
    return got;
  }
  d88::HostImageFile* host_;
  int64_t bytesRead_ = 0;
};

struct Reading {
  d88::D88Image* image;
  uint8_t* buffer;
};

void readListed(void* context, const d88volume::ListedFile& file) {
  auto* reading = static_cast<Reading*>(context);
  d88volume::FileHealth health;
  d88volume::readFileRun(*reading->image, file, reading->buffer, &health);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  d88::HostImageFile host;
  if (!host.open(argv[1])) return 1;
  CountingFile file(&host);
  const std::unique_ptr<d88::D88Image> image = d88::D88Image::create();
  if (image == nullptr || !image->open(file)) return 1;
  static uint8_t directory[d88volume::kDirectoryBytes];
  static uint8_t buffer[d88volume::kVolumeBytes];
  Reading reading{image.get(), buffer};
  for (int i = 0; i < image->diskCount(); ++i) {
    image->selectDisk(i);
    d88volume::readDirectory(*image, directory);
    d88volume::forEachListedFile(directory, readListed, &reading);
  }
  std::printf("%lld %lld\n", static_cast<long long>(image->stats().recordHeadsRead),
              static_cast<long long>(file.bytesRead()));
  return 0;
}
