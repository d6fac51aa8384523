// A listed file's run: its sectors read as one run that goes on past gaps,
// and what the run's steps tell of the bytes it gave.
#ifndef D88VOLUME_FILERUN_H_
#define D88VOLUME_FILERUN_H_

#include <cstdint>

#include "d88image/D88Image.h"
#include "d88volume/Directory.h"
#include "d88volume/Volume.h"

namespace d88volume {

// What the run of a file's sectors gave, counted over its steps.
struct FileHealth {
  int length = 0;           // the bytes written: size, cut at kVolumeBytes; 0 if none
  int steps = 0;            // sectors of the written bytes
  int missing = 0;          // of them, the image did not fill (missing or short): zeros
  int errors = 0;           // found sectors whose status byte is not 0: may hold wrong bytes
  int deleted = 0;          // found sectors with the deleted-data mark (not damage)
  bool firstWhole = false;  // the run's first sector was found and filled its step
};

// Counts one step of a file's run into *health as one of the file's
// sectors; the step at offset 0 tells whether the first sector is whole.
void countHealth(FileHealth* health, const d88::D88Image::RunStep& step);

// True for a found sector whose status byte reports an error (ID CRC, data
// CRC, no address mark, no data mark or any other non-zero value): the
// bytes it gave may be wrong.
inline bool isSuspect(const d88::D88Image::RunStep& step) { return step.found && step.status != 0; }

// Reads the listed size of `file`, cut at kVolumeBytes, from its first
// sector on `image`'s current disk into `buffer`, as one run that goes on
// past gaps through the volume's sector range, and fills *health. The
// result depends on the file and the image only: no earlier call (the
// directory's read included) changes it. Reports each step to `sink` too.
// Returns the run's length in bytes; 0, with nothing read, when the listed
// size is not positive. Requires `buffer` to hold kVolumeBytes. Cost: one
// run of the reader; allocates nothing.
int readFileRun(d88::D88Image& image, const ListedFile& file, uint8_t* buffer, FileHealth* health,
                d88::D88Image::RunStepSink sink = {});

}  // namespace d88volume

#endif  // D88VOLUME_FILERUN_H_
