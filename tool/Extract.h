// Writing one listed file from the current disk to the current directory,
// and what its sectors gave.
#ifndef D88EXTRACT_EXTRACT_H_
#define D88EXTRACT_EXTRACT_H_

#include <cstdint>

#include "d88image/D88Image.h"

namespace d88extract {

enum class ExtractResult {
  kWritten,      // the host file holds the file's bytes
  kNotWritten,   // by rule: the name is not a plain file name, or the first sector is not whole
  kWriteFailed,  // the host file could not be created, written or closed
};

// True when `name` can serve as a plain file name in the current directory:
// not empty, not "." or "..", and without a character '/', '\' or ':'. The
// name is read as Shift_JIS: a byte 0x81..0x9F or 0xE0..0xFC followed by a
// byte 0x40..0x7E or 0x80..0xFC is one character, whose second byte is
// never taken for one of those three.
bool isPlainFileName(const char* name);

// What the run of a file's sectors gave, counted over the steps that reach
// the written bytes (those after the first `skip`).
struct FileHealth {
  int length = 0;           // the bytes written: size, cut at the buffer's size; 0 if none
  int steps = 0;            // sectors of the written bytes
  int missing = 0;          // of them, the image did not fill (missing or short): zeros
  int errors = 0;           // found sectors whose status byte is not 0
  int deleted = 0;          // found sectors with the deleted-data mark
  bool firstWhole = false;  // the run's first sector was found and filled its step
};

// Counts one step of a file's run into *health: the step at offset 0 tells
// whether the first sector is whole; the steps that reach past the first
// `skip` bytes count as the file's sectors.
void countHealth(FileHealth* health, const d88::D88Image::RunStep& step, int skip);

// Reads skip + size bytes as one run that goes on past gaps from sector
// (c, h, r, n) of track index `track` of gImage into gExtractBuffer, cut at
// the buffer's size, and fills *health. Calls sink(context, step) for each
// step when sink is given. Returns the run's length in bytes; 0 when size
// <= 0 or skip < 0 (nothing read).
int readFileRun(int track, int c, int h, int r, int n, int skip, int size, FileHealth* health,
                d88::D88Image::RunStepSink sink = nullptr, void* context = nullptr);

// Reads the file as readFileRun does and writes the bytes after the first
// `skip` to the host file `name`: zeros where a sector was missing or short.
// Creates no file when the name is refused, when size <= 0, or when the
// run's first sector is missing or short. Fills *health when given.
ExtractResult extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                          int size, FileHealth* health = nullptr);

}  // namespace d88extract

#endif  // D88EXTRACT_EXTRACT_H_
