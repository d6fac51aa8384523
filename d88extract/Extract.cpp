/*
 * Passes one listed file through a name and size check, a sector read and a host write, using one
 * static buffer that calls share, so they must not overlap.
 */
#include "Extract.h"

#include "HostFile.h"
#include "Image.h"
#include "d88volume/Volume.h"
#include "d88volume/WriteRule.h"

namespace d88extract {

// The run's sectors; the largest file written is one whole disk.
uint8_t gExtractBuffer[d88volume::kVolumeBytes];

ExtractResult extractFile(const d88volume::ListedFile& file) {
  if (!d88volume::mayBeWritten(file.name, file.size)) return ExtractResult::kNotWritten;
  d88volume::FileHealth health;
  const int run = d88volume::readFileRun(gImage, file, gExtractBuffer, &health);
  // Decided before writeHostFile, which empties an existing file of that name: a refused run
  // leaves it as it was.
  if (!d88volume::runIsWritten(health)) return ExtractResult::kNotWritten;
  if (!writeHostFile(file.name, gExtractBuffer, static_cast<size_t>(run), gImageIdentity)) {
    return ExtractResult::kWriteFailed;
  }
  return ExtractResult::kWritten;
}

}  // namespace d88extract
