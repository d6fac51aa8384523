// Writing one listed file from the current disk to the current directory.
#ifndef D88EXTRACT_EXTRACT_H_
#define D88EXTRACT_EXTRACT_H_

namespace d88extract {

enum class ExtractResult {
  kWritten,      // the host file holds the file's bytes
  kNotWritten,   // by rule: the name is not a plain file name, or no sector could be read
  kWriteFailed,  // the host file could not be created, written or closed
};

// True when `name` can serve as a plain file name in the current directory:
// not empty, not "." or "..", and without '/', '\' or ':'.
bool isPlainFileName(const char* name);

// Reads skip + size bytes as one run from sector (c, h, r, n) of track index
// `track` of gImage into gExtractBuffer, and writes `size` of them, after
// the first `skip`, to the host file `name`. The run is cut at the buffer's
// size; bytes past those the run delivered are written as zeros. Creates no
// file when the name is refused, when size <= 0, or when no sector arrives.
ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size);

}  // namespace d88extract

#endif  // D88EXTRACT_EXTRACT_H_
