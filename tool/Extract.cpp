#include "Extract.h"

#include <algorithm>
#include <cstring>

#include "HostFile.h"
#include "Image.h"
#include "Volume.h"

namespace d88extract {

// The run's sectors; the largest file written is one whole disk.
uint8_t gExtractBuffer[kExtractBufferSize];

bool isPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\:") == nullptr;
}

ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size) {
  if (!isPlainFileName(name) || skip < 0 || size <= 0) return ExtractResult::kNotWritten;
  const int64_t wanted = std::min<int64_t>(int64_t{skip} + size, kExtractBufferSize);
  if (wanted <= skip) return ExtractResult::kNotWritten;
  const int run = static_cast<int>(wanted);
  const int got = gImage.readSectors(track, c, h, r, n, gExtractBuffer, run);
  if (got <= 0) return ExtractResult::kNotWritten;
  // A run that stopped early leaves the rest of the buffer from an earlier
  // file; the file is still written at its length, so the rest is zeros.
  std::memset(gExtractBuffer + got, 0, static_cast<size_t>(run - got));
  const size_t length = static_cast<size_t>(run - skip);
  if (!writeHostFile(name, gExtractBuffer + skip, length, gImageIdentity)) {
    return ExtractResult::kWriteFailed;
  }
  return ExtractResult::kWritten;
}

}  // namespace d88extract
