// Writing one listed file from the current disk to the current directory.
#ifndef D88EXTRACT_EXTRACT_H_
#define D88EXTRACT_EXTRACT_H_

#include "d88volume/FileRun.h"

namespace d88extract {

enum class ExtractResult {
  kWritten,      // the host file holds the file's bytes
  kNotWritten,   // by rule: the name is not a plain file name, or the first sector is not whole
  kWriteFailed,  // the host file could not be created, written or closed
};

// Reads skip + size bytes of the file from sector (c, h, r, n) of track
// index `track` of gImage into gExtractBuffer, as one run that goes on past
// gaps, and writes the bytes after the first `skip` to the host file
// `name`: zeros where a sector was missing or short. Creates no file, and
// reads nothing, when the name is not a plain file name or size <= 0, and
// creates none when the run's first sector is missing or short (the rule
// of WriteRule.h). Allocates nothing.
ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size);

}  // namespace d88extract

#endif  // D88EXTRACT_EXTRACT_H_
