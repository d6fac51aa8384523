#include "Listing.h"

#include <algorithm>
#include <cstdio>

#include "Extract.h"
#include "Volume.h"

namespace d88extract {
namespace {

// "ファイルを書き込めません: " (the file cannot be written) in Shift_JIS.
constexpr char kCannotWrite[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 書き込めません
    ": ";

// "ファイルを読み込めません\n" (the file cannot be read) in Shift_JIS.
constexpr char kCannotRead[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"                  // ファイルを
    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"  // 読み込めません
    "\n";

// Set once the read-error message has been written in this run.
bool gReadErrorReported = false;

// The formed name as it is shown: control bytes and DEL become '?', so a
// name cannot drive the terminal. Bytes from 0x80 up (Shift_JIS) stay.
char gShownName[kOutputNameSize];

const char* shownName(const char* name) {
  int i = 0;
  for (; name[i] != '\0'; ++i) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    gShownName[i] = (b < 0x20 || b == 0x7F) ? '?' : name[i];
  }
  gShownName[i] = '\0';
  return gShownName;
}

// Appends field bytes up to the first space; returns the new end.
char* copyField(const uint8_t* field, int size, char* out) {
  const uint8_t* end = std::find(field, field + size, ' ');
  return std::copy(field, end, out);
}

}  // namespace

void formName(const uint8_t* slot, char* out) {
  char* p = copyField(slot + kSlotNameOffset, kSlotNameSize, out);
  if (slot[kSlotSeparatorOffset] != ' ') *p++ = '.';
  p = copyField(slot + kSlotExtensionOffset, kSlotExtensionSize, p);
  *p = '\0';
}

void startReadErrorReports() { gReadErrorReported = false; }

bool reportReadError() {
  if (!gImage.hadReadError()) return true;
  if (!gReadErrorReported) {
    std::fflush(stdout);
    std::fputs(kCannotRead, stderr);
    gReadErrorReported = true;
  }
  return false;
}

bool listDirectory(int got) {
  bool allWritten = true;
  const int slots = std::min(std::max(got, 0), kDirectoryBytes) / kSlotSize;
  for (int j = 0; j < slots; ++j) {
    const uint8_t* slot = gDirectory + j * kSlotSize;
    if (slot[0] == kEmptySlot) continue;
    if (slot[0] == kEndOfDirectory) break;
    formName(slot, gOutputName);
    const int first = d88::readLe16(slot + kSlotFirstSectorOffset);
    const int last = d88::readLe16(slot + kSlotLastSectorOffset);
    const int track = first / kSectorsPerSide;
    const int sector = first % kSectorsPerSide + kFirstSectorNumber;
    const int size = (last - first + 1) * kSectorSize;  // |size| < 2^26: no overflow
    std::printf("%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n", shownName(gOutputName), track, sector,
                static_cast<unsigned>(size));
    const ExtractResult result = extractFile(gOutputName, track, track / kSides, track % kSides,
                                             sector, kSectorSizeCode, 0, size);
    if (!reportReadError()) allWritten = false;
    if (result != ExtractResult::kWriteFailed) continue;
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s\n", kCannotWrite, shownName(gOutputName));
    allWritten = false;
  }
  return allWritten;
}

}  // namespace d88extract
