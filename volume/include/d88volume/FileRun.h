// A listed file's run: its sectors read as one run that goes on past gaps,
// and what the run's steps tell of the bytes it gave.
#ifndef D88VOLUME_FILERUN_H_
#define D88VOLUME_FILERUN_H_

#include <cstdint>

#include "d88image/D88Image.h"
#include "d88volume/Volume.h"

namespace d88volume {

// What the run of a file's sectors gave, counted over the steps that reach
// the written bytes (those after the first `skip`).
struct FileHealth {
  int length = 0;           // the bytes written: size, cut at kVolumeBytes; 0 if none
  int steps = 0;            // sectors of the written bytes
  int missing = 0;          // of them, the image did not fill (missing or short): zeros
  int errors = 0;           // found sectors whose status byte is not 0: may hold wrong bytes
  int deleted = 0;          // found sectors with the deleted-data mark (not damage)
  bool firstWhole = false;  // the run's first sector was found and filled its step
};

// Counts one step of a file's run into *health: the step at offset 0 tells
// whether the first sector is whole; the steps that reach past the first
// `skip` bytes count as the file's sectors.
void countHealth(FileHealth* health, const d88::D88Image::RunStep& step, int skip);

// True for a found sector whose status byte reports an error (ID CRC, data
// CRC, no address mark, no data mark or any other non-zero value): the
// bytes it gave may be wrong.
inline bool isSuspect(const d88::D88Image::RunStep& step) { return step.found && step.status != 0; }

// Reads skip + size bytes, cut at kVolumeBytes, from sector (c, h, r, n) of
// track index `track` of `image`'s current disk into `buffer`, as one run
// that goes on past gaps with the sector range the volume's directory read
// set, and fills *health. Calls sink(context, step) for each step when sink
// is given. Returns the run's length in bytes; 0, with nothing read, when
// size <= 0 or skip < 0. Requires `buffer` to hold kVolumeBytes. Cost: one
// run of the reader; allocates nothing.
int readFileRun(d88::D88Image& image, int track, int c, int h, int r, int n, int skip, int size,
                uint8_t* buffer, FileHealth* health, d88::D88Image::RunStepSink sink = nullptr,
                void* context = nullptr);

}  // namespace d88volume

#endif  // D88VOLUME_FILERUN_H_
