// The entry point's work and the tool's static storage.
#include "Run.h"

#include <cstdio>

#include "Listing.h"
#include "Volume.h"

namespace d88extract {

d88::D88Image gImage;
HostFileIdentity gImageIdentity;
uint8_t gDirectory[kDirectoryBytes];
char gOutputName[kOutputNameSize];
uint8_t gExtractBuffer[kExtractBufferSize];

namespace {

// "ファイルをオープンできません\n" (the file cannot be opened) in Shift_JIS.
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"  // ファイルを
    "\x83\x49\x81\x5B\x83\x76\x83\x93"          // オープン
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"  // できません
    "\n";

// For every disk: the size line, then its listing. Returns false if any
// file could not be written, or the image could not be read.
bool walkDisks() {
  bool allWritten = true;
  for (int i = 0; i < gImage.diskCount(); ++i) {
    gImage.selectDisk(i);
    gImage.setSectorRange(kFirstSectorNumber, kLastSectorNumber);
    const int got = gImage.readSectors(0, 0, 0, kDirectoryFirstSector + kFirstSectorNumber,
                                       kSectorSizeCode, gDirectory, kDirectoryBytes);
    std::printf("size %d\n", got);
    if (!reportReadError()) allWritten = false;
    if (!listDirectory(got)) allWritten = false;
  }
  return allWritten;
}

}  // namespace

int run(int argc, char** argv) {
  const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s [d88file]\n", program);
    return 1;
  }
  if (!gImage.open(argv[1])) {
    std::fputs(kCannotOpen, stderr);
    return 1;
  }
  gImageIdentity = hostFileIdentity(argv[1]);
  startReadErrorReports();
  // An error while scanning for disks hides the disks past it.
  bool ok = reportReadError();
  if (!walkDisks()) ok = false;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) ok = false;
  return ok ? 0 : 1;
}

}  // namespace d88extract
