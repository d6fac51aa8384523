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

// Reads the listed `file` from gImage's current disk into gExtractBuffer,
// as one run that goes on past gaps (d88volume::readFileRun), and writes
// it to the host file of its formed name: zeros where a sector was missing
// or short. Creates no file, and reads nothing, when the name is not a
// plain file name or the listed size is not positive, and creates none
// when the run's first sector is missing or short (the rule of
// WriteRule.h). Allocates nothing.
ExtractResult extractFile(const d88volume::ListedFile& file);

}  // namespace d88extract

#endif  // D88EXTRACT_EXTRACT_H_
