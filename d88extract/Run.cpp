// The entry point's work: the command line, the walk over the disks, the
// messages about the image, and the run's static storage.
#include "Run.h"

#include <cstdio>

#include "Image.h"
#include "Listing.h"
#include "d88volume/Directory.h"
#include "d88volume/Volume.h"

namespace d88extract {

d88::D88Image gImage;
HostFileIdentity gImageIdentity;

namespace {

d88::HostImageFile gImageFile;
// The current disk's directory, refilled for each disk.
uint8_t gDirectory[d88volume::kDirectoryBytes];

// "ファイルをオープンできません\n" (the file cannot be opened) in Shift_JIS.
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"  // ファイルを
    "\x83\x49\x81\x5B\x83\x76\x83\x93"          // オープン
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"  // できません
    "\n";

// "ファイルを読み込めません\n" (the file cannot be read) in Shift_JIS.
constexpr char kCannotRead[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 読み込めません
    "\n";

// Set once the read-error message has been written in this run.
bool gReadErrorReported = false;

// When the image has met a read error: the first time in the run, flushes
// standard output and writes the read-error message, right after the line
// of the read that met it.
void reportReadError() {
  if (!gImage.hadReadError() || gReadErrorReported) return;
  std::fflush(stdout);
  std::fputs(kCannotRead, stderr);
  gReadErrorReported = true;
}

// For every disk: the size line, then its listing. Returns false if any
// file could not be written.
bool walkDisks() {
  bool allWritten = true;
  for (int i = 0; i < gImage.diskCount(); ++i) {
    gImage.selectDisk(i);
    // The directory is read past its gaps, so that the slots of the
    // sectors after a missing one are listed too; the size line keeps the
    // bytes of the run up to the first gap.
    const d88volume::DirectoryRead got = d88volume::readDirectory(gImage, gDirectory);
    std::printf("size %d\n", got.runBytes);
    reportReadError();
    if (!listDirectory(gDirectory, reportReadError)) allWritten = false;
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
  gImage.open(nullptr);
  if (!gImageFile.open(argv[1])) {
    std::fputs(kCannotOpen, stderr);
    return 1;
  }
  // The identity of the file opened, not of whatever the path names now.
  gImageIdentity = openFileIdentity(gImageFile.handle());
  gImage.open(gImageFile);
  gReadErrorReported = false;
  // An error while scanning for disks hides the disks past it.
  reportReadError();
  bool ok = walkDisks();
  if (gImage.hadReadError()) ok = false;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) ok = false;
  return ok ? 0 : 1;
}

void closeImage() {
  gImage.open(nullptr);
  gImageFile.close();
  gImageIdentity = HostFileIdentity();
}

}  // namespace d88extract
