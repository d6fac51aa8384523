#include "Extract.h"

#include "HostFile.h"
#include "Image.h"
#include "d88volume/Volume.h"
#include "d88volume/WriteRule.h"

namespace d88extract {

// The run's sectors; the largest file written is one whole disk.
uint8_t gExtractBuffer[d88volume::kVolumeBytes];

ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size) {
  if (!d88volume::mayBeWritten(name, size)) return ExtractResult::kNotWritten;
  d88volume::FileHealth health;
  const int run =
      d88volume::readFileRun(gImage, track, c, h, r, n, skip, size, gExtractBuffer, &health);
  if (!d88volume::runIsWritten(health)) return ExtractResult::kNotWritten;
  const size_t length = static_cast<size_t>(run - skip);
  if (!writeHostFile(name, gExtractBuffer + skip, length, gImageIdentity)) {
    return ExtractResult::kWriteFailed;
  }
  return ExtractResult::kWritten;
}

}  // namespace d88extract
